// The text layer of the CSV files: escapes, numbers, line ends, columns, UTF-16 bytes.
#include "exchange/csv_text.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace tovr::exchange::csv {
namespace {

TEST(CsvText, EscapesAndReadsBack) {
  struct Case {
    std::u16string_view text, escaped, read_back;
  };
  // Escaping doubles every backslash, writes a comma as "\." and writes each line break as "\_".
  // CR LF, a lone CR and a lone LF all count as breaks, and all read back as CR LF. For example,
  // "\r\r\n" is a lone CR followed by CR LF.
  const Case cases[] = {
      {u"plain", u"plain", u"plain"},
      {u"a,b", u"a\\.b", u"a,b"},
      {u"dir\\.ext", u"dir\\\\.ext", u"dir\\.ext"},  // a backslash before a full stop
      {u"line 1\r\nline 2", u"line 1\\_line 2", u"line 1\r\nline 2"},
      {u"\\_", u"\\\\_", u"\\_"},
      {u"a\rb\nc", u"a\\_b\\_c", u"a\r\nb\r\nc"},  // lone breaks would end the line
      {u"\r\r\n", u"\\_\\_", u"\r\n\r\n"},
  };
  for (const auto& c : cases) {
    std::u16string escaped;
    append_escaped(escaped, c.text);
    EXPECT_EQ(escaped, c.escaped);
    // Reading back restores the text exactly, except that line breaks come back as CR LF.
    EXPECT_EQ(unescape(escaped), c.read_back);
  }
}

TEST(CsvText, OtherBackslashesStay) {
  // Unknown pairs and a trailing lone backslash are kept unchanged.
  EXPECT_EQ(unescape(u"\\x\\n\\"), u"\\x\\n\\");
  // Pairs are taken left to right: "\\" gives one backslash, then "\." gives a comma.
  EXPECT_EQ(unescape(u"\\\\\\."), u"\\,");
  EXPECT_EQ(unescape(u"\\\\_"), u"\\_");
}

TEST(CsvText, ParsesDecimalColumns) {
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
  struct Case {
    std::u16string_view text;
    std::int32_t value;
  };
  // Leading whitespace is skipped and one sign may follow directly before the digits. Digits are
  // read up to the first non-digit. No digits gives 0, as in "- 5", and out-of-range values clamp
  // to the int32 limits.
  const Case cases[] = {
      {u"", 0},
      {u"12", 12},
      {u"  -7x", -7},
      {u"+3", 3},
      {u"\t\r\n 5", 5},
      {u"abc", 0},
      {u"- 5", 0},
      {u"4 2", 4},
      {u"-2147483648", kMin},
      {u"99999999999", kMax},
      {u"-99999999999999999999", kMin},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_decimal(c.text), c.value) << std::string(c.text.begin(), c.text.end());
}

TEST(CsvText, SplitsLinesAtEveryLineEnd) {
  struct Case {
    std::u16string_view text;
    std::vector<std::u16string_view> lines;
  };
  // LF CR counts as one line end, as CR LF does. A final line end adds no empty line, but a text
  // of only "\r\n" still yields one empty line.
  const Case cases[] = {
      {u"", {}},
      {u"a", {u"a"}},
      {u"a\r\nb\r\n", {u"a", u"b"}},
      {u"a\nb", {u"a", u"b"}},
      {u"a\rb", {u"a", u"b"}},
      {u"a\n\rb", {u"a", u"b"}},
      {u"a\r\n\r\nb", {u"a", u"", u"b"}},
      {u"a\n\nb", {u"a", u"", u"b"}},
      {u"a\r\rb", {u"a", u"", u"b"}},
      {u"a\n\r\nb", {u"a", u"", u"b"}},
      {u"\r\n", {u""}},
  };
  for (const auto& c : cases) {
    LineSplitter splitter(c.text);
    std::vector<std::u16string_view> lines;
    while (auto line = splitter.next()) lines.push_back(*line);
    EXPECT_EQ(lines, c.lines) << std::string(c.text.begin(), c.text.end());
  }
}

TEST(CsvText, ColumnsKnowWhereTheyStart) {
  // position() gives the 1-based start of the most recently taken column, and 0 before any take.
  // "ab" starts at 1; the empty column sits at index 3, so 4; "c\.d" gives 5; the empty column
  // past the 8-character end gives 9.
  ColumnReader columns(u"ab,,c\\.d");
  EXPECT_EQ(columns.position(), 0u);
  EXPECT_EQ(columns.take(), u"ab");
  EXPECT_EQ(columns.position(), 1u);
  EXPECT_EQ(columns.take(), u"");
  EXPECT_EQ(columns.position(), 4u);
  ColumnReader copy = columns;  // reads on independently
  EXPECT_EQ(columns.take(), u"c,d");
  EXPECT_EQ(columns.position(), 5u);
  EXPECT_EQ(columns.take(), u"");
  EXPECT_EQ(columns.position(), 9u);
  EXPECT_EQ(copy.take(), u"c,d");

  // After skipping "x", the empty column after the comma starts at 3, one past the two characters.
  ColumnReader trailing(u"x,");
  trailing.skip();
  EXPECT_EQ(trailing.take(), u"");
  EXPECT_EQ(trailing.position(), 3u);
}

TEST(CsvText, LittleEndianUnits) {
  std::string bytes;
  append_utf16le(bytes, u"A\u00e9\U0001F600");
  // U+1F600 is written as its surrogate pair D83D DE00, each unit low byte first.
  EXPECT_EQ(bytes, std::string("A\0\xe9\0\x3d\xd8\x00\xde", 8));
  EXPECT_EQ(decode_utf16le(bytes), u"A\u00e9\U0001F600");
  // A trailing odd byte is ignored.
  EXPECT_EQ(decode_utf16le(bytes + 'Z'), u"A\u00e9\U0001F600");  // a trailing odd byte
}

}  // namespace
}  // namespace tovr::exchange::csv
