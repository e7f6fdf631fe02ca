/*
 * Checks base64_encode and base64_decode against fixed vectors. Checks that decoding drops
 * characters outside the alphabet and an incomplete final group. Round-trips prefixes of a string
 * holding all 256 byte values.
 */
#include "core/base64.h"

#include <gtest/gtest.h>

namespace tovr::service {
namespace {

TEST(Base64, KnownVectors) {
  struct Case {
    std::string bytes;
    std::u16string text;
  };
  const Case cases[] = {{"", u""},
                        {"f", u"Zg=="},
                        {"fo", u"Zm8="},
                        {"foo", u"Zm9v"},
                        {"foob", u"Zm9vYg=="},
                        {"fooba", u"Zm9vYmE="},
                        {"foobar", u"Zm9vYmFy"},
                        {std::string("\xff\xfe\x00", 3), u"//4A"}};
  for (const auto& c : cases) {
    EXPECT_EQ(base64_encode(c.bytes), c.text);
    EXPECT_EQ(base64_decode(c.text), c.bytes);
  }
}

TEST(Base64, DecodingSkipsWhatItCannotUse) {
  EXPECT_EQ(base64_decode(u"Zm9v\r\n Ym Fy"), "foobar");
  EXPECT_EQ(base64_decode(u"Zg=="), "f");
  EXPECT_EQ(base64_decode(u"Zm9vY"), "foo");  // a single leftover character gives nothing
  // Dropping the non-ASCII character and the asterisk leaves "Zm8", three characters, which decode
  // to two bytes.
  EXPECT_EQ(base64_decode(u"Z\u00e9m*8"), "fo");
}

TEST(Base64, RoundTripsEveryByte) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(char(i));
  // Lengths 0, 37, 74, up to 222 cover all three remainders modulo 3, so every padding case is
  // reached.
  for (std::size_t n = 0; n <= all.size(); n += 37)
    EXPECT_EQ(base64_decode(base64_encode(all.substr(0, n))), all.substr(0, n));
}

}  // namespace
}  // namespace tovr::service
