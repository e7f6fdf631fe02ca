/*
 * Converts between in-memory UTF-16 and the two UTF-8 byte forms, with small ASCII, percent-escape
 * and decimal helpers. append_utf8 is the one-unit encoder that both to_utf8 and to_system_utf8
 * use; the latter intercepts surrogate pairs first. Both decoders advance a byte pointer and push
 * one or two units per sequence.
 */
#include "core/text.h"

#include <cstdio>

namespace tovr {

void append_utf8(std::string& out, char16_t c) {
  // A unit of up to 16 bits needs at most three bytes, so 0x20AC becomes E2 82 AC, and a lone
  // surrogate half such as 0xD83D goes out as ED A0 BD.
  if (c < 0x80) {
    out.push_back(char(c));
  } else if (c < 0x800) {
    out.push_back(char(0xC0 | (c >> 6)));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else {
    out.push_back(char(0xE0 | (c >> 12)));
    out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  }
}

std::string to_utf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char16_t c : text) append_utf8(out, c);
  return out;
}

std::u16string from_utf8(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  while (p < end) {
    unsigned b = *p;
    if (b < 0x80) {
      out.push_back(char16_t(b));
      ++p;
    } else if ((b & 0xE0) == 0xC0) {
      // A lead byte whose sequence runs past the end stops decoding, and the remaining bytes are
      // dropped rather than emitted as a partial unit.
      if (end - p < 2) break;
      out.push_back(char16_t(((b & 0x1F) << 6) | (p[1] & 0x3F)));
      p += 2;
    } else {
      // Every other byte from 0x80 up, including stray continuation bytes and four-byte leads, is
      // taken as a three-byte lead.
      if (end - p < 3) break;
      out.push_back(char16_t(((b & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F)));
      p += 3;
    }
  }
  return out;
}

std::string to_system_utf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // Joins the pair: 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which is
      // written as F0 9F 98 80.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
      out.push_back(char(0xF0 | (c >> 18)));
      out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(char(0x80 | (c & 0x3F)));
      continue;
    }
    // A half without its partner is replaced here, unlike in to_utf8, which encodes it on its own.
    if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
    append_utf8(out, char16_t(c));
  }
  return out;
}

std::u16string from_system_utf8(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  auto continuation = [&](int n) {
    if (end - p <= n) return false;
    for (int k = 1; k <= n; ++k)
      if ((p[k] & 0xC0) != 0x80) return false;
    return true;
  };
  while (p < end) {
    unsigned b = *p;
    char32_t c;
    int extra;
    if (b < 0x80) {
      c = b, extra = 0;
    } else if ((b & 0xE0) == 0xC0 && b >= 0xC2) {
      c = b & 0x1F, extra = 1;
    } else if ((b & 0xF0) == 0xE0) {
      c = b & 0x0F, extra = 2;
    } else if ((b & 0xF8) == 0xF0 && b <= 0xF4) {
      c = b & 0x07, extra = 3;
    } else {
      out.push_back(0xFFFD);
      ++p;
      continue;
    }
    if (!continuation(extra)) {
      // Only the lead byte is replaced and skipped, so decoding resumes at the next byte, which
      // becomes its own U+FFFD if it is a continuation byte.
      out.push_back(0xFFFD);
      ++p;
      continue;
    }
    for (int k = 1; k <= extra; ++k) c = (c << 6) | (p[k] & 0x3F);
    p += extra + 1;
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(char16_t(0xD800 + (c >> 10)));
      out.push_back(char16_t(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(char16_t(c));
    }
  }
  return out;
}

std::u16string widen(std::string_view ascii) {
  std::u16string out;
  out.reserve(ascii.size());
  for (char c : ascii) out.push_back(char16_t(static_cast<unsigned char>(c)));
  return out;
}

std::u16string ascii_lower(std::u16string_view text) {
  std::u16string out(text);
  for (auto& c : out) c = ascii_lower(c);
  return out;
}

std::string percent_decode(std::string_view encoded) {
  std::string bytes;
  bytes.reserve(encoded.size());
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    int high = -1, low = -1;
    // The check i + 2 < size requires both digits to exist; on any mismatch the short-circuit
    // falls through and the '%' is copied literally.
    if (encoded[i] == '%' && i + 2 < encoded.size() && (high = hex_digit(encoded[i + 1])) >= 0 &&
        (low = hex_digit(encoded[i + 2])) >= 0) {
      bytes.push_back(static_cast<char>(high << 4 | low));
      i += 2;
    } else {
      bytes.push_back(encoded[i]);
    }
  }
  return bytes;
}

std::u16string to_decimal(std::uint32_t value) {
  char buf[16];
  int n = std::snprintf(buf, sizeof buf, "%u", value);
  return widen(std::string_view(buf, std::size_t(n)));
}

std::u16string to_decimal_signed(std::int64_t value) {
  char buf[24];
  int n = std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(value));
  return widen(std::string_view(buf, std::size_t(n)));
}

}  // namespace tovr
