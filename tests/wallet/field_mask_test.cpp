#include "wallet/field_mask.h"

#include <gtest/gtest.h>

#include <string>

namespace tovr::wallet {
namespace {

struct MaskCase {
  FieldStyle style;
  std::u16string value;
  std::u16string shown;
};

TEST(FieldMask, ShowsOnlyWhatTheStyleAllows) {
  const MaskCase cases[] = {
      {FieldStyle::Normal, u"secret", u"secret"},
      {FieldStyle::Normal, u"a", u"a"},
      {FieldStyle::Password, u"abc", u"ab******"},
      {FieldStyle::Password, u"correct horse", u"co******"},
      {FieldStyle::Account, u"12345", u"****2345"},
      {FieldStyle::Account, u"DE89370400440532013000", u"****3000"},
      {FieldStyle::HideAll, u"x", u"*****"},
      {FieldStyle::HideAll, u"a much longer secret value", u"*****"},
      // Too short to show a part: fully masked rather than in the clear.
      {FieldStyle::Password, u"ab", u"*****"},
      {FieldStyle::Password, u"a", u"*****"},
      {FieldStyle::Account, u"1234", u"*****"},
      {FieldStyle::Account, u"1", u"*****"},
      // Nothing to hide.
      {FieldStyle::Password, u"", u""},
      {FieldStyle::HideAll, u"", u""},
  };
  for (const MaskCase& c : cases) {
    EXPECT_EQ(mask_value(c.style, c.value), c.shown)
        << "style " << static_cast<int>(c.style) << ", value of length " << c.value.size();
  }
}

TEST(FieldMask, CountsCodePointsAndNeverSplitsASurrogatePair) {
  const std::u16string clef = u"\U0001D11E";  // one code point, two UTF-16 units
  // Two code points (four units) are still too short for the password style...
  EXPECT_EQ(mask_value(FieldStyle::Password, clef + clef), u"*****");
  // ...and three show the first two whole.
  EXPECT_EQ(mask_value(FieldStyle::Password, clef + clef + u"x"), clef + clef + u"******");
  EXPECT_EQ(mask_value(FieldStyle::Account, u"ab" + clef + u"cd" + clef),
            u"****" + clef + u"cd" + clef);
  EXPECT_EQ(mask_value(FieldStyle::Account, clef + clef + clef + clef), u"*****");
}

}  // namespace
}  // namespace tovr::wallet
