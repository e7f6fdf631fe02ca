#pragma once
// Putting text into markup: escaping values so that they are shown as typed, and filling a
// template's placeholder words in one pass.
#include <span>
#include <string>
#include <string_view>

namespace tovr::app {

/// text made safe for an XML attribute value or element content: "&", "<", ">", the double and
/// the single quotation mark become entity references; CR LF, a lone LF and a lone CR become the
/// line-break reference "&#10;" and a tab "&#9;". Characters that XML cannot carry at all (other
/// control characters, U+FFFE, U+FFFF and unpaired surrogate halves) become U+FFFD, so that no
/// stored value can make the markup unreadable.
std::u16string escape_markup(std::u16string_view text);

/// One placeholder word of a template and what takes its place.
struct Placeholder {
  std::u16string_view word;
  std::u16string_view replacement;
};

/// The template with every occurrence of each placeholder word replaced, scanning the template
/// once from the start: a replacement is never scanned again, so a value that contains a
/// placeholder word stays as it is. Where two words could start at the same place, the first in
/// the list wins. Empty words are ignored.
std::u16string fill_placeholders(std::u16string_view text,
                                 std::span<const Placeholder> placeholders);

}  // namespace tovr::app
