#pragma once
// The object line: the one-line 8-bit text form of a record or a record type, as the database
// stores it, the database stream carries it and sync exchanges it.
//
//   line     = change-time "," body          (a deletion marker is "#" + hex time, no body)
//   record   = type_id "," icon "," tags "," name "," notes "," value ("," value)*   (<= 15 values;
//              a record without values ends with ",")
//   type     = icon "," name ("," field-name "," flags)*   (<= 15 fields; a type without fields
//              ends with ",")
//
// Integers are 32-bit unsigned, lower-case hexadecimal without leading zeros (-1 is "ffffffff").
// The reader is lenient: it shifts in 4 bits per character up to "," or the end, upper- and
// lower-case digits are accepted and any other character counts as 0.
//
// Texts are UTF-16 code units, each written on its own: from 0x80 up as UTF-8 of that unit alone
// (two or three bytes; surrogate halves are never paired); a control character, "," or "\" as
// "\x" + two lower-case hex digits; a CR directly followed by LF collapses to the escape of LF;
// anything else as its byte. The reader decodes up to "," or the end: a byte below 0x80 is a unit,
// 110xxxxx starts two bytes, any other byte from 0x80 up three; "\x" + two hex digits is a unit;
// every LF that comes out (escaped or not) becomes CR LF, so CR LF line breaks read back as
// written.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace tovr::wallet {

/// Field positions of a record line and of a record type line (0 is the change time).
namespace record_field {
inline constexpr int kTypeId = 1, kIcon = 2, kTags = 3, kName = 4, kNotes = 5, kFirstValue = 6;
}
namespace type_field {
inline constexpr int kIcon = 1, kName = 2, kFirstField = 3;
}

/// At most this many values in a record and fields in a record type.
inline constexpr int kMaxFields = 15;

/// Appends fields to an object line. The caller writes the "," separators.
class LineWriter {
 public:
  /// fold_case folds A to Z to lower case in texts: for search strings only, never stored lines.
  explicit LineWriter(std::string& out, bool fold_case = false) : out_(out), fold_(fold_case) {}

  void integer(std::uint32_t value);
  void integer(std::int32_t value) { integer(static_cast<std::uint32_t>(value)); }
  void text(std::u16string_view text);
  void separator() { out_.push_back(','); }

 private:
  std::string& out_;
  bool fold_;
};

/// Reads the fields of an object line in order; every read moves past the next ",". Reading past
/// the end of the line gives 0 and empty texts.
class LineReader {
 public:
  explicit LineReader(std::string_view line) : rest_(line) {}

  bool at_end() const { return rest_.empty(); }
  std::uint32_t integer();
  std::int32_t signed_integer() { return static_cast<std::int32_t>(integer()); }
  std::u16string text();
  /// What is left of the line.
  std::string_view rest() const { return rest_; }

 private:
  std::string_view take_field();
  std::string_view rest_;
};

/// A text in the form a search compares against lines: escaped and per-unit UTF-8 as in a line,
/// A to Z folded to lower case, no trailing ",".
std::string search_form(std::u16string_view text);

/// Decodes one text field (up to its "," or the end), appending to out.
void decode_text(std::string_view field, std::u16string& out);

// ---- Fast scanning of stored lines, without building objects -----------------------------------

/// The offset of field `index` (0 is the first field) in line, or npos when the line has fewer
/// fields.
inline std::size_t line_field_offset(std::string_view line, int index) {
  // A plain loop: the fields skipped in practice (time, ids, icon, tags, a name) are short, and a
  // library call per field costs more than the bytes.
  std::size_t i = 0;
  for (; index > 0; --index) {
    while (i != line.size() && line[i] != ',') ++i;
    if (i == line.size()) return std::string_view::npos;
    ++i;
  }
  return i;
}

/// The line from the start of field `index` to its end; empty when the line has fewer fields.
inline std::string_view line_from_field(std::string_view line, int index) {
  std::size_t offset = line_field_offset(line, index);
  return offset == std::string_view::npos ? std::string_view() : line.substr(offset);
}

/// The bytes of field `index`, without its ","; empty when the line has fewer fields.
inline std::string_view line_field(std::string_view line, int index) {
  std::string_view rest = line_from_field(line, index);
  std::size_t comma = rest.find(',');
  return comma == std::string_view::npos ? rest : rest.substr(0, comma);
}

/// The lenient integer reader applied to the start of bytes (up to "," or the end).
inline std::uint32_t parse_integer(std::string_view bytes) {
  std::uint32_t value = 0;
  for (char c : bytes) {
    if (c == ',') break;
    std::uint32_t digit = 0;
    if (c >= '0' && c <= '9')
      digit = static_cast<std::uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f')
      digit = static_cast<std::uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      digit = static_cast<std::uint32_t>(c - 'A' + 10);
    value = (value << 4) | digit;
  }
  return value;
}

/// The type_id field of a record line.
inline std::int32_t record_type_id(std::string_view line) {
  return static_cast<std::int32_t>(parse_integer(line_from_field(line, record_field::kTypeId)));
}

/// Lower-case hexadecimal without leading zeros, as object lines write integers.
std::string hex_text(std::uint32_t value);

}  // namespace tovr::wallet
