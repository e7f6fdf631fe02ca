/*
 * Writes the progress of a task to standard error. When live, one line is erased and rewritten for
 * every call. Otherwise each new non-empty step text is written once on its own line, and ratios
 * are ignored.
 */
#include "cli/progress_display.h"

#include <algorithm>

#include "core/text.h"

namespace tovr::cli {

namespace {

constexpr std::int32_t kFullRatio = 1024;
constexpr int kBarWidth = 30;
// Back to the start of the line and erase it.
constexpr std::string_view kEraseLine = "\r\x1b[K";

}  // namespace

// The ratio is in 1/1024 and capped at 1024. For example, 512 fills 512*30/1024 = 15 of the 30
// cells and shows 512*100/1024 = 50%. A negative ratio gives the text alone.
std::u16string ProgressDisplay::live_line(std::u16string_view text, std::int32_t ratio) {
  std::u16string line(text);
  if (ratio < 0) return line;
  ratio = std::min(ratio, kFullRatio);
  const int filled = static_cast<int>(ratio * kBarWidth / kFullRatio);
  line += u" [";
  line.append(static_cast<std::size_t>(filled), u'#');
  line.append(static_cast<std::size_t>(kBarWidth - filled), u'-');
  line += u"] " + to_decimal(static_cast<std::uint32_t>(ratio * 100 / kFullRatio)) + u"%";
  return line;
}

void ProgressDisplay::show(std::u16string_view text, std::int32_t ratio) {
  if (live_) {
    terminal_.print_error_bytes(std::string(kEraseLine) + terminal_text(live_line(text, ratio)));
    line_shown_ = true;
    return;
  }
  // Off a terminal, empty texts and repeats of the last text are dropped, so a change of ratio
  // alone prints nothing.
  if (text.empty() || text == last_text_) return;
  last_text_ = text;
  terminal_.print_error(std::u16string(text) + u"\n");
}

void ProgressDisplay::clear() {
  if (!line_shown_) return;
  terminal_.print_error_bytes(kEraseLine);
  line_shown_ = false;
}

}  // namespace tovr::cli
