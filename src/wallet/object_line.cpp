#include "wallet/object_line.h"

#include "core/text.h"

namespace tovr::wallet {

namespace {
constexpr char kHexDigits[] = "0123456789abcdef";

void put_escape(std::string& out, unsigned unit) {
  out.push_back('\\');
  out.push_back('x');
  out.push_back(kHexDigits[(unit >> 4) & 0xF]);
  out.push_back(kHexDigits[unit & 0xF]);
}

// A decoded unit joins the text; LF always arrives as CR LF.
void put_unit(std::u16string& out, char16_t unit) {
  if (unit == u'\n') out.push_back(u'\r');
  out.push_back(unit);
}
}  // namespace

std::string hex_text(std::uint32_t value) {
  char buf[8];
  int n = 0;
  do {
    buf[n++] = kHexDigits[value & 0xF];
    value >>= 4;
  } while (value != 0);
  std::string out;
  out.reserve(static_cast<std::size_t>(n));
  while (n > 0) out.push_back(buf[--n]);
  return out;
}

void LineWriter::integer(std::uint32_t value) { out_ += hex_text(value); }

void LineWriter::text(std::u16string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    char16_t unit = text[i];
    if (unit >= 0x80) {
      append_utf8(out_, unit);
    } else if (unit == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
      // The pair is written once, as LF; the reader turns it back into CR LF.
      put_escape(out_, u'\n');
      ++i;
    } else if (unit < 0x20 || unit == u',' || unit == u'\\') {
      put_escape(out_, unit);
    } else {
      char byte = static_cast<char>(unit);
      out_.push_back(fold_ ? ascii_lower(byte) : byte);
    }
  }
}

void decode_text(std::string_view field, std::u16string& out) {
  const auto* p = reinterpret_cast<const unsigned char*>(field.data());
  const auto* end = p + field.size();
  while (p < end && *p != ',') {
    unsigned b = *p;
    if (b < 0x80) {
      if (b == '\\' && end - p >= 4 && p[1] == 'x') {
        int high = hex_digit(static_cast<char>(p[2]));
        int low = hex_digit(static_cast<char>(p[3]));
        if (high >= 0 && low >= 0) {
          put_unit(out, static_cast<char16_t>(high << 4 | low));
          p += 4;
          continue;
        }
      }
      put_unit(out, static_cast<char16_t>(b));
      ++p;
      continue;
    }
    // Continuation bytes are not checked, but a sequence never reaches past its field: one cut
    // off by a "," or the end of the line ends the text there.
    int length = (b & 0xE0) == 0xC0 ? 2 : 3;
    if (end - p < length || p[1] == ',' || (length == 3 && p[2] == ',')) break;
    char16_t unit =
        length == 2 ? static_cast<char16_t>((b & 0x1F) << 6 | (p[1] & 0x3F))
                    : static_cast<char16_t>((b & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F));
    put_unit(out, unit);
    p += length;
  }
}

std::string_view LineReader::take_field() {
  std::size_t comma = rest_.find(',');
  std::string_view field = rest_.substr(0, comma);
  rest_ = comma == std::string_view::npos ? std::string_view() : rest_.substr(comma + 1);
  return field;
}

std::uint32_t LineReader::integer() { return parse_integer(take_field()); }

std::u16string LineReader::text() {
  std::u16string out;
  decode_text(take_field(), out);
  return out;
}

std::string search_form(std::u16string_view text) {
  std::string out;
  LineWriter(out, /*fold_case=*/true).text(text);
  return out;
}

}  // namespace tovr::wallet
