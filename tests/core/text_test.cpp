#include "core/text.h"

#include <gtest/gtest.h>

namespace tovr {
namespace {

TEST(Text, WalletFormEncodesEachUnitAlone) {
  EXPECT_EQ(to_utf8(u"a\u00e9\u20ac"), "a\xc3\xa9\xe2\x82\xac");
  // A character outside the basic plane: two three-byte sequences, one per surrogate half.
  EXPECT_EQ(to_utf8(u"\U0001F600"), "\xed\xa0\xbd\xed\xb8\x80");
  EXPECT_EQ(from_utf8("\xed\xa0\xbd\xed\xb8\x80"), u"\U0001F600");
}

TEST(Text, WalletFormDecoderIsLenientAndStopsAtCutSequences) {
  EXPECT_EQ(from_utf8("ab\xc3"), u"ab");
  EXPECT_EQ(from_utf8("ab\xe2\x82"), u"ab");
  EXPECT_EQ(from_utf8("\xff\x80\x80"), u"\xf000");  // any high byte starts three bytes
}

TEST(Text, SystemFormJoinsSurrogates) {
  EXPECT_EQ(to_system_utf8(u"\U0001F600"), "\xf0\x9f\x98\x80");
  EXPECT_EQ(from_system_utf8("\xf0\x9f\x98\x80"), u"\U0001F600");
  EXPECT_EQ(from_system_utf8("a\xffz"), u"a\ufffdz");
  EXPECT_EQ(to_system_utf8(std::u16string(1, char16_t(0xD800))), "\xef\xbf\xbd");
}

TEST(Text, SmallHelpers) {
  EXPECT_EQ(ascii_lower(u"AbC\u00c9"), u"abc\u00c9");
  EXPECT_EQ(to_decimal(4294967295u), u"4294967295");
  EXPECT_EQ(to_decimal_signed(-2), u"-2");
  EXPECT_EQ(widen("x1"), u"x1");
}

}  // namespace
}  // namespace tovr
