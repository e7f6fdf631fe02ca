#include "wallet/object_line.h"

#include <gtest/gtest.h>

#include "wallet/record.h"
#include "wallet/record_type.h"

namespace tovr::wallet {
namespace {

std::string write_text(std::u16string_view text, bool fold = false) {
  std::string out;
  LineWriter(out, fold).text(text);
  return out;
}

std::u16string read_text(std::string_view bytes) { return LineReader(bytes).text(); }

TEST(ObjectLine, WritesTextsByteForByte) {
  struct Case {
    std::u16string text;
    std::string bytes;
  } cases[] = {
      {u"plain text", "plain text"},
      {u"a,b\r\n", "a\\x2cb\\x0a"},  // comma escaped, CR LF collapses to LF
      {u"a\rb", "a\\x0db"},          // a lone CR keeps its own escape
      {u"a\nb", "a\\x0ab"},          // a lone LF
      {u"\r\r\n", "\\x0d\\x0a"},     // only the CR directly before LF is dropped
      {u"back\\slash\ttab", "back\\x5cslash\\x09tab"},
      {u"\x7f~", "\x7f~"},                          // DEL is not a control character here
      {u"\u00e9", "\xc3\xa9"},                      // two bytes below 0x800
      {u"\u20ac", "\xe2\x82\xac"},                  // three bytes
      {u"\U0001F600", "\xed\xa0\xbd\xed\xb8\x80"},  // surrogate halves, each on its own
      {std::u16string(1, u'\0'), "\\x00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(write_text(c.text), c.bytes);
    EXPECT_EQ(read_text(c.bytes), c.text == u"a\nb" ? u"a\r\nb" : c.text) << c.bytes;
  }
}

TEST(ObjectLine, SearchFormFoldsOnlyAsciiLetters) {
  EXPECT_EQ(write_text(u"AbC,Z\u00c9", true), "abc\\x2cz\xc3\x89");
  EXPECT_EQ(search_form(u"Web LOGINS"), "web logins");
}

TEST(ObjectLine, ReadsTextsLeniently) {
  struct Case {
    std::string bytes;
    std::u16string text;
  } cases[] = {
      {"\\x41\\X41", u"A\\X41"},        // only a lower-case x starts an escape
      {"\\xC3\\xe9", u"\u00c3\u00e9"},  // either case of hexadecimal digits
      {"\\x4", u"\\x4"},                // too short for an escape
      {"\\xzz", u"\\xzz"},
      {"raw\nlf", u"raw\r\nlf"},  // every LF out of decoding becomes CR LF
      {"a,b", u"a"},              // a text ends at its ","
      {"a\xc3", u"a"},            // a sequence cut off by the end ends the text
      {"a\xe2\x82,b", u"a"},      // ... or cut off by a ","
      {"\x80\x80\x80",
       std::u16string(1, u'\0')},  // any byte from 0x80 up that is not 110xxxxx takes three
      {"\xe0\x80\x8a", u"\r\n"},   // an overlong LF is still a LF
  };
  for (const auto& c : cases) EXPECT_EQ(read_text(c.bytes), c.text) << c.bytes;
}

TEST(ObjectLine, IntegersAreLenientHexadecimal) {
  struct Case {
    std::string bytes;
    std::uint32_t value;
  } cases[] = {
      {"0", 0},
      {"", 0},
      {"2c", 0x2c},
      {"2C", 0x2c},
      {"ffffffff", 0xffffffff},
      {"1g", 0x10},               // any other character counts as the digit 0
      {"123456789", 0x23456789},  // shifted in 4 bits at a time; the oldest fall off
      {"a,b", 0xa},
  };
  for (const auto& c : cases) EXPECT_EQ(LineReader(c.bytes).integer(), c.value) << c.bytes;
  for (std::uint32_t v : {0u, 1u, 0x2cu, 0x80000000u, 0xffffffffu}) {
    std::string out;
    LineWriter(out).integer(v);
    EXPECT_EQ(out, hex_text(v));
    EXPECT_EQ(LineReader(out).integer(), v);
  }
  EXPECT_EQ(hex_text(0), "0");
  EXPECT_EQ(hex_text(0xffffffff), "ffffffff");
}

TEST(ObjectLine, ReaderMovesPastEachFieldAndGivesDefaultsAtTheEnd) {
  LineReader reader("5,,text");
  EXPECT_EQ(reader.integer(), 5u);
  EXPECT_EQ(reader.text(), u"");
  EXPECT_EQ(reader.text(), u"text");
  EXPECT_TRUE(reader.at_end());
  EXPECT_EQ(reader.integer(), 0u);
  EXPECT_EQ(reader.text(), u"");
}

TEST(ObjectLine, FieldScanning) {
  const std::string line = "0,a,1f,sample,Central Airways,notes,";
  EXPECT_EQ(line_field(line, 0), "0");
  EXPECT_EQ(line_field(line, record_field::kName), "Central Airways");
  EXPECT_EQ(line_from_field(line, record_field::kTags), "sample,Central Airways,notes,");
  EXPECT_EQ(line_field(line, 6), "");
  EXPECT_EQ(line_field(line, 9), "");
  EXPECT_EQ(record_type_id(line), 10);
  EXPECT_EQ(record_type_id("5,ffffffff,0"), -1);
  EXPECT_EQ(record_type_id("5"), 0);
}

TEST(ObjectLine, RecordLineRoundTrip) {
  Record record(nullptr);
  record.read_line(
      "0,a,1f,sample,Central Airways,This is a sample record.,1343823523,John Doe,05/17/2009");
  EXPECT_EQ(record.change_time(), 0u);
  EXPECT_EQ(record.type_id(), 10);
  EXPECT_EQ(record.icon(), 31);
  EXPECT_EQ(record.tags(), u"sample");
  EXPECT_EQ(record.name(), u"Central Airways");
  EXPECT_EQ(record.value_count(), 3u);
  EXPECT_EQ(record.value(2), u"05/17/2009");
  EXPECT_EQ(
      record.to_line(),
      "0,a,1f,sample,Central Airways,This is a sample record.,1343823523,John Doe,05/17/2009");

  // Notes with a comma and CR LF; the values x and an empty text.
  record.read_line("7,ffffffff,0,,n,a\\x2cb\\x0a,x,");
  EXPECT_EQ(record.type_id(), -1);
  EXPECT_EQ(record.notes(), u"a,b\r\n");
  EXPECT_EQ(record.value_count(), 1u);  // an empty last value reads as missing
  EXPECT_EQ(record.value(1), u"");
  EXPECT_EQ(record.to_line(), "7,ffffffff,0,,n,a\\x2cb\\x0a,x");

  record.read_line("1,2,3,t,name,notes,");  // no values: the line ends with ","
  EXPECT_EQ(record.value_count(), 0u);
  EXPECT_EQ(record.to_line(), "1,2,3,t,name,notes,");

  std::string many = "1,2,3,,n,notes,";
  for (int i = 0; i < 20; ++i) many += "v" + std::to_string(i) + ",";
  record.read_line(many);
  EXPECT_EQ(record.value_count(), 15u);
  EXPECT_EQ(record.value(14), u"v14");
}

TEST(ObjectLine, RecordTypeLineRoundTrip) {
  RecordType type(nullptr);
  type.read_line("0,2c,Web Logins,Username,0,Password,100,URL,2");
  EXPECT_EQ(type.icon(), 44);
  EXPECT_EQ(type.name(), u"Web Logins");
  ASSERT_EQ(type.field_count(), 3u);
  EXPECT_EQ(type.field_name(1), u"Password");
  EXPECT_EQ(type.field_kind(2), FieldKind::Url);
  EXPECT_EQ(type.field_style(1), FieldStyle::Password);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(type.fields()[static_cast<std::size_t>(i)].origin, i);
  EXPECT_EQ(type.to_line(), "0,2c,Web Logins,Username,0,Password,100,URL,2");

  type.read_line("0,22,Notes");  // a type without fields is written with a trailing ","
  EXPECT_EQ(type.field_count(), 0u);
  EXPECT_EQ(type.to_line(), "0,22,Notes,");

  std::string seventeen = "5,1,Big";
  for (int i = 0; i < 17; ++i) seventeen += ",F" + std::to_string(i) + ",5";
  type.read_line(seventeen);
  ASSERT_EQ(type.field_count(), 15u);
  EXPECT_EQ(type.field_name(14), u"F14");
  EXPECT_EQ(type.fields()[14].origin, 14);
}

}  // namespace
}  // namespace tovr::wallet
