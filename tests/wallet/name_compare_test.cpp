#include "wallet/name_compare.h"

#include <gtest/gtest.h>

#include <string>

namespace tovr::wallet {
namespace {

TEST(NameCompare, ListOrder) {
  struct Case {
    std::string_view a, b;
    int sign;
  } cases[] = {
      {"Cards", "Card", -1},           // a letter sorts before the end of a name
      {"Zoo", "1st", -1},              // ... and before digits
      {"Bank", "Bank Accounts", -1},   // the end sorts before a space
      {"card", "CARD", 0},             // A to Z fold
      {"Card,rest", "card", 0},        // a name ends at its ","
      {"a b", "a1", -1},               // space before digits
      {"_x", "a", 1},                  // punctuation after letters
      {"\xc3\xa9t\xc3\xa9", "zz", 1},  // non-ASCII bytes last
      {"\xc3\xa9", "~", 1},
      {"a\\x2cb", "a\\x2cc", -1},  // escapes compare as their bytes
      {"", "", 0},
      {"", "a", 1},
      {"", "1", -1},
  };
  for (const auto& c : cases) {
    int forward = name_compare(c.a, c.b);
    int backward = name_compare(c.b, c.a);
    EXPECT_EQ((forward > 0) - (forward < 0), c.sign) << c.a << " / " << c.b;
    EXPECT_EQ((backward > 0) - (backward < 0), -c.sign) << c.b << " / " << c.a;
  }
}

TEST(NameCompare, SortKeysOrderAsTheNames) {
  const std::string_view names[] = {
      "",     "a",     "A",    "ab",           "a b", "a1",   "a~",       "a\\x2c",
      "b",    "Z",     "zz",   "1st",          "_",   "\x7f", "\xc3\xa9", "\xe2\x82\xac",
      "card", "Cards", "bank", "Bank Accounts"};
  for (auto a : names) {
    for (auto b : names) {
      std::string ka, kb;
      ASSERT_TRUE(append_name_sort_key(ka, a));
      ASSERT_TRUE(append_name_sort_key(kb, b));
      int by_name = name_compare(a, b);
      int by_key = ka.compare(kb);
      EXPECT_EQ((by_name > 0) - (by_name < 0), (by_key > 0) - (by_key < 0)) << a << " / " << b;
    }
  }
  std::string key = "kept";
  EXPECT_FALSE(append_name_sort_key(key, std::string_view("a\0b", 3)));
  EXPECT_EQ(key, "kept");
}

}  // namespace
}  // namespace tovr::wallet
