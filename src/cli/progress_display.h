#pragma once
// Progress of a task on standard error. On a terminal one line is rewritten in place: the step's
// text and, while a transfer runs (a ratio is known), a bar with its percentage. Elsewhere (a log,
// a pipe) each new step's text is written once on a line of its own.
#include <cstdint>
#include <string>
#include <string_view>

#include "cli/terminal.h"

namespace tovr::cli {

class ProgressDisplay {
 public:
  /// live: standard error is a terminal (Terminal::stderr_is_terminal).
  ProgressDisplay(Terminal& terminal, bool live) : terminal_(terminal), live_(live) {}

  /// Shows a step: text, and ratio in 1/1024 (negative: none).
  void show(std::u16string_view text, std::int32_t ratio);
  /// Clears the live line, so that whatever is written next starts on an empty line. Nothing
  /// when no line is shown.
  void clear();

  /// The live line for text and ratio (without the leading carriage return).
  static std::u16string live_line(std::u16string_view text, std::int32_t ratio);

 private:
  Terminal& terminal_;
  bool live_;
  bool line_shown_ = false;
  std::u16string last_text_;
};

}  // namespace tovr::cli
