/*
 * Masks a field value for display by keeping a few code points at one end and replacing the rest
 * with asterisks. It counts and cuts text by code points, so a surrogate pair stays whole.
 */
#include "wallet/field_mask.h"

#include <cstddef>

namespace tovr::wallet {

namespace {

constexpr std::u16string_view kFullyMasked = u"*****";

bool is_high_surrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// A high surrogate followed by a low one counts once, and a lone surrogate counts on its own: "a",
// a surrogate pair and "b" are four units but three code points.
std::size_t code_point_count(std::u16string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_high_surrogate(text[i]) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) ++i;
    ++count;
  }
  return count;
}

// The first n code points of text.
std::u16string_view first_code_points(std::u16string_view text, std::size_t n) {
  std::size_t i = 0;
  for (; n > 0 && i < text.size(); --n) {
    const bool pair =
        is_high_surrogate(text[i]) && i + 1 < text.size() && is_low_surrogate(text[i + 1]);
    i += pair ? 2 : 1;
  }
  return text.substr(0, i);
}

// The last n code points of text.
std::u16string_view last_code_points(std::u16string_view text, std::size_t n) {
  std::size_t i = text.size();
  for (; n > 0 && i > 0; --n) {
    // Steps back over two units only when the low surrogate is preceded by a high one, so a lone
    // low surrogate is taken as one code point.
    const bool pair = i >= 2 && is_low_surrogate(text[i - 1]) && is_high_surrogate(text[i - 2]);
    i -= pair ? 2 : 1;
  }
  return text.substr(i);
}

}  // namespace

std::u16string mask_value(FieldStyle style, std::u16string_view value) {
  if (value.empty()) return {};
  switch (style) {
    case FieldStyle::Normal:
      return std::u16string(value);
    case FieldStyle::Password:
      // The tail is always six asterisks, whatever the length: "hunter2" becomes "hu******".
      if (code_point_count(value) <= 2) return std::u16string(kFullyMasked);
      return std::u16string(first_code_points(value, 2)) + u"******";
    case FieldStyle::Account:
      // "12345678" gives "****5678", while "1234" is masked in full.
      if (code_point_count(value) <= 4) return std::u16string(kFullyMasked);
      return u"****" + std::u16string(last_code_points(value, 4));
    case FieldStyle::HideAll:
      break;
  }
  return std::u16string(kFullyMasked);
}

}  // namespace tovr::wallet
