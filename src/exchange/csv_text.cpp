/*
 * Implements the CSV text layer: conversion between UTF-16LE bytes and char16_t units, column
 * escaping and its inverse, clamped decimal parsing, and two scanners. LineSplitter returns views
 * into the caller's text, which must outlive every line it hands out, and ColumnReader likewise
 * keeps only a view of its line.
 */
#include "exchange/csv_text.h"

#include <limits>

namespace tovr::exchange::csv {

namespace {
constexpr char16_t kCR = u'\r';
constexpr char16_t kLF = u'\n';

bool is_white_space(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }
}  // namespace

std::u16string decode_utf16le(std::string_view bytes) {
  // The size is the byte count halved and rounded down, so 5 bytes give 2 units and the fifth byte
  // is never read.
  std::u16string text(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto low = static_cast<unsigned char>(bytes[2 * i]);
    auto high = static_cast<unsigned char>(bytes[2 * i + 1]);
    // The low byte comes first: the bytes 0x41 0x00 give u'A'.
    text[i] = static_cast<char16_t>(low | high << 8);
  }
  return text;
}

void append_utf16le(std::string& out, std::u16string_view text) {
  for (char16_t unit : text) {
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>(unit >> 8);
  }
}

void append_escaped(std::u16string& out, std::u16string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c == u'\\') {
      out += u"\\\\";
    } else if (c == u',') {
      out += u"\\.";
    } else if (c == kCR || c == kLF) {
      // A CR directly followed by LF is consumed as one break, so "a\r\nb" becomes "a\_b" rather
      // than two escapes.
      if (c == kCR && i + 1 < text.size() && text[i + 1] == kLF) ++i;
      out += u"\\_";
    } else {
      out += c;
    }
  }
}

std::u16string unescape(std::u16string_view column) {
  std::u16string out;
  out.reserve(column.size());
  for (std::size_t i = 0; i < column.size(); ++i) {
    char16_t c = column[i];
    // A backslash as the last character fails this test and is copied as it is.
    if (c == u'\\' && i + 1 < column.size()) {
      char16_t escaped = column[i + 1];
      if (escaped == u'\\' || escaped == u'.' || escaped == u'_') {
        ++i;
        if (escaped == u'\\')
          out += u'\\';
        else if (escaped == u'.')
          out += u',';
        else
          out += u"\r\n";
        continue;
      }
    }
    out += c;
  }
  return out;
}

std::int32_t parse_decimal(std::u16string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_white_space(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  // Digits stop accumulating once value passes 2^31, which is enough to clamp in either direction,
  // because the magnitude of the 32-bit minimum is exactly this limit.
  constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
  std::int64_t value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
    if (value <= kLimit) value = value * 10 + (text[i] - u'0');  // stays far inside 64 bits
  // "-2147483648" reaches exactly -kLimit here and passes the minimum check unchanged, while
  // "-99999999999" is clamped to the minimum.
  if (negative) value = -value;
  if (value > std::numeric_limits<std::int32_t>::max())
    return std::numeric_limits<std::int32_t>::max();
  if (value < std::numeric_limits<std::int32_t>::min())
    return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

std::optional<std::u16string_view> LineSplitter::next() {
  if (rest_.empty()) return std::nullopt;
  std::size_t end = rest_.find_first_of(u"\r\n");
  std::u16string_view line = rest_.substr(0, end);
  if (end == std::u16string_view::npos) {
    rest_ = {};
    return line;
  }
  // A second break character that differs from the first joins it, so CR LF and LF CR form one
  // line end, while CR CR or LF LF end two lines, the second of them empty.
  std::size_t after = end + 1;
  // A CR LF or LF CR pair is one line end.
  if (after < rest_.size() && (rest_[after] == kCR || rest_[after] == kLF) &&
      rest_[after] != rest_[end])
    ++after;
  rest_.remove_prefix(after);
  return line;
}

std::u16string_view ColumnReader::next_raw() {
  if (used_up_) {
    position_ = static_cast<std::uint32_t>(line_.size() + 1);
    return {};
  }
  // The position is 1-based: a column starting at offset 3 reports 4.
  position_ = static_cast<std::uint32_t>(offset_ + 1);
  std::size_t comma = line_.find(u',', offset_);
  std::u16string_view column = line_.substr(
      offset_, comma == std::u16string_view::npos ? std::u16string_view::npos : comma - offset_);
  if (comma == std::u16string_view::npos) {
    // used_up_ separates "a," from "a": after "a," the next call still returns one empty column at
    // position 3, whereas after "a" the line is already used up.
    used_up_ = true;
    offset_ = line_.size();
  } else {
    offset_ = comma + 1;
  }
  return column;
}

std::u16string ColumnReader::take() { return unescape(next_raw()); }

}  // namespace tovr::exchange::csv
