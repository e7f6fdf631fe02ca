/*
 * Converts bytes to base64 text in UTF-16 and back, both directions sharing one alphabet string
 * from which the decode table is built at compile time. Encoding emits four characters for every
 * three bytes and pads the tail with "=". Decoding skips every character that has no value, so
 * padding and whitespace need no special handling.
 */
#include "core/base64.h"

#include <array>
#include <cstdint>

namespace tovr::service {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 128> make_decode_table() {
  std::array<std::int8_t, 128> t{};
  // Slots left at -1 mark characters outside the alphabet, which the decoder skips.
  for (auto& v : t) v = -1;
  for (int i = 0; i < 64; ++i)
    t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return t;
}
constexpr auto kDecode = make_decode_table();
}  // namespace

std::u16string base64_encode(const void* data, std::size_t length) {
  const auto* p = static_cast<const unsigned char*>(data);
  std::u16string out;
  // Four characters for each started group of three bytes: 4 bytes reserve (4+2)/3*4 = 8.
  out.reserve((length + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= length; i += 3) {
    std::uint32_t v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
    out.push_back(kAlphabet[v >> 18]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back(kAlphabet[v & 63]);
  }
  std::size_t rest = length - i;
  if (rest) {
    // One leftover byte gives two characters and "=="; two leftover bytes give three characters
    // and "=".
    std::uint32_t v = p[i] << 16;
    if (rest == 2) v |= p[i + 1] << 8;
    out.push_back(kAlphabet[v >> 18]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(rest == 2 ? char16_t(kAlphabet[(v >> 6) & 63]) : u'=');
    out.push_back(u'=');
  }
  return out;
}

std::string base64_decode(std::u16string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t group = 0;
  int count = 0;
  for (char16_t c : text) {
    if (c < 32 || c > 127) continue;
    int v = kDecode[c];
    if (v < 0) continue;
    group = (group << 6) | std::uint32_t(v);
    if (++count == 4) {
      out.push_back(char(group >> 16));
      out.push_back(char(group >> 8));
      out.push_back(char(group));
      group = 0;
      count = 0;
    }
  }
  // Two leftover sextets hold 12 bits, and their top 8 form one byte; three hold 18 bits, giving
  // two bytes. A single leftover sextet yields nothing.
  if (count == 2) {
    out.push_back(char(group >> 4));
  } else if (count == 3) {
    out.push_back(char(group >> 10));
    out.push_back(char(group >> 2));
  }
  return out;
}

}  // namespace tovr::service
