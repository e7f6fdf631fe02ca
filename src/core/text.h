#pragma once
// Text conversions. Texts are UTF-16 (std::u16string) in memory.
//
// Two UTF-8 forms exist:
//  - the wallet's own form (to_utf8/from_utf8): every UTF-16 code unit on its own, one to three
//    bytes, surrogate halves as separate three-byte sequences. Object lines, JSON bodies, digests,
//    key derivation and percent-encoding use it; other devices and the service rely on its bytes.
//  - standard UTF-8 (to_system_utf8/from_system_utf8): surrogate pairs joined into four-byte
//    sequences. Used only at the edges with the operating system: paths, terminal, error texts.
#include <cstdint>
#include <string>
#include <string_view>

namespace tovr {

/// Wallet form: each code unit on its own (one to three bytes).
std::string to_utf8(std::u16string_view text);
void append_utf8(std::string& out, char16_t unit);

/// Wallet form decoder: a byte below 0x80 is one unit, 110xxxxx starts two bytes, any other byte
/// from 0x80 up starts three bytes; continuation bytes are not checked. A sequence cut off by the
/// end of the text ends the text.
std::u16string from_utf8(std::string_view bytes);

/// Standard UTF-8 for the operating system; unpaired surrogates become U+FFFD.
std::string to_system_utf8(std::u16string_view text);
/// Standard UTF-8 from the operating system; malformed bytes become U+FFFD.
std::u16string from_system_utf8(std::string_view bytes);

/// ASCII-only convenience for literals and numbers (bytes are widened as they are).
std::u16string widen(std::string_view ascii);

/// Folds A-Z to a-z and leaves everything else alone.
constexpr char16_t ascii_lower(char16_t c) {
  return (c >= u'A' && c <= u'Z') ? char16_t(c + 0x20) : c;
}
constexpr char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 0x20) : c; }
std::u16string ascii_lower(std::u16string_view text);

/// Bytes with every "%XX" escape (two hexadecimal digits) decoded; anything else, also a "%" not
/// followed by two digits, stays as it is.
std::string percent_decode(std::string_view encoded);

/// The value of a hexadecimal digit (0-9, a-f, A-F); -1 for any other character.
template <class Char>
constexpr int hex_digit(Char c) {
  if (c >= Char('0') && c <= Char('9')) return int(c - Char('0'));
  if (c >= Char('a') && c <= Char('f')) return int(c - Char('a')) + 10;
  if (c >= Char('A') && c <= Char('F')) return int(c - Char('A')) + 10;
  return -1;
}

/// Decimal and hexadecimal formatting of unsigned 32-bit values.
std::u16string to_decimal(std::uint32_t value);
std::u16string to_decimal_signed(std::int64_t value);

}  // namespace tovr
