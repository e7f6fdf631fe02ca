#pragma once
// The text layer of the wallet's Unicode CSV files: UTF-16 little-endian bytes, lines ended by CR,
// LF, CR LF or LF CR, columns separated by "," without quoting, and the three escapes inside a
// column ("\\" for "\", "\." for ",", "\_" for a line break). docs/csv-format.md describes the
// whole file.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovr::exchange::csv {

/// The first unit of a file written by this format's writer.
inline constexpr char16_t kByteOrderMark = 0xFEFF;
/// The first unit of a big-endian file read as little-endian.
inline constexpr char16_t kSwappedByteOrderMark = 0xFFFE;

/// The little-endian UTF-16 units of bytes; a trailing odd byte is ignored. A byte order mark is
/// kept as the first unit.
std::u16string decode_utf16le(std::string_view bytes);
/// Appends the units of text to out as little-endian bytes.
void append_utf16le(std::string& out, std::u16string_view text);

/// Appends text to out escaped for one column: "\" as "\\", "," as "\." and a line break as "\_".
/// A line break is CR LF, or a CR or an LF on its own: written raw, either would end the line, so
/// it is written as "\_" too and reads back as CR LF.
void append_escaped(std::u16string& out, std::u16string_view text);
/// Decodes a column from left to right: "\\" gives "\", "\." gives ",", "\_" gives CR LF; any
/// other backslash stays as it is.
std::u16string unescape(std::u16string_view column);

/// The number in a decimal column: leading white space (space, tab, LF, VT, FF, CR) and one sign
/// are allowed, reading stops at the first non-digit, no digits give 0; values outside 32 bits
/// are clamped to the nearest 32-bit value.
std::int32_t parse_decimal(std::u16string_view text);

/// Splits a text into lines at CR, LF, CR LF and LF CR (each pair is one line end). A line end at
/// the very end of the text ends the last line; no empty line follows it.
class LineSplitter {
 public:
  explicit LineSplitter(std::u16string_view text) : rest_(text) {}
  /// The next line without its line end (possibly empty), or nullopt when the text is used up.
  std::optional<std::u16string_view> next();

 private:
  std::u16string_view rest_;
};

/// Takes the columns of one line from left to right. Copies read on independently.
class ColumnReader {
 public:
  explicit ColumnReader(std::u16string_view line) : line_(line) {}
  /// The next column, decoded: the text up to the next "," (or the rest of the line). Once the
  /// line is used up every further column is empty.
  std::u16string take();
  /// Moves past the next column without decoding it.
  void skip() { next_raw(); }
  /// Where the last taken or skipped column starts: 1-based position in the line (the length of
  /// the line plus 1 past its end); 0 before the first column.
  std::uint32_t position() const { return position_; }

 private:
  std::u16string_view next_raw();

  std::u16string_view line_;
  std::size_t offset_ = 0;  // start of the next column
  bool used_up_ = false;    // the last column (the one without a "," after it) was taken
  std::uint32_t position_ = 0;
};

}  // namespace tovr::exchange::csv
