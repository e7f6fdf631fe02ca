#include "wallet/password_generator.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <deque>
#include <string>

#include "core/errors.h"

namespace tovr::wallet {
namespace {

enum CharClass { kLower, kCapital, kNumber, kSpecial, kSpace, kOther };

CharClass class_of(char16_t c) {
  if (c >= u'a' && c <= u'z') return kLower;
  if (c >= u'A' && c <= u'Z') return kCapital;
  if (c >= u'0' && c <= u'9') return kNumber;
  if (c == u' ') return kSpace;
  if ((c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
      (c >= 0x7B && c <= 0x7E))
    return kSpecial;
  return kOther;
}

std::array<int, 6> class_counts(std::u16string_view password) {
  std::array<int, 6> counts{};
  for (char16_t c : password) ++counts[class_of(c)];
  return counts;
}

// Pearson's statistic of observed counts against equal expected counts.
double chi_square(const int* counts, int buckets) {
  double total = 0;
  for (int i = 0; i < buckets; ++i) total += counts[i];
  const double expected = total / buckets;
  double sum = 0;
  for (int i = 0; i < buckets; ++i)
    sum += (counts[i] - expected) * (counts[i] - expected) / expected;
  return sum;
}

TEST(PasswordGenerator, EnabledClassesOccurAndOthersNever) {
  PasswordGenerator generator;
  for (int mask = 0; mask < 16; ++mask) {
    const bool capitals = mask & 1, numbers = mask & 2, special = mask & 4, space = mask & 8;
    SCOPED_TRACE("options mask " + std::to_string(mask));
    // 600 draws: missing a class that is picked at least one time in five is below 1e-50.
    std::u16string password = generator.generate(600, capitals, numbers, special, space);
    ASSERT_EQ(password.size(), 600u);
    auto counts = class_counts(password);
    EXPECT_GT(counts[kLower], 0);
    EXPECT_EQ(counts[kCapital] > 0, capitals);
    EXPECT_EQ(counts[kNumber] > 0, numbers);
    EXPECT_EQ(counts[kSpecial] > 0, special);
    EXPECT_EQ(counts[kSpace] > 0, space);
    EXPECT_EQ(counts[kOther], 0);
  }
}

TEST(PasswordGenerator, LengthIsExact) {
  PasswordGenerator generator;
  for (int length : {-3, 0, 1, 4, 8, 32, 257})
    EXPECT_EQ(generator.generate(length, true, true, true, true).size(),
              static_cast<std::size_t>(length < 0 ? 0 : length))
        << length;
}

TEST(PasswordGenerator, ClassesArePickedUniformlyWhateverTheirSize) {
  // Five classes of 26, 26, 10, 32 and 1 characters: each must still get a fifth of the draws.
  // With 4 degrees of freedom the statistic exceeds 45 with a probability far below 1e-7; a
  // draw weighted by class size would give several thousand.
  PasswordGenerator generator;
  auto counts = class_counts(generator.generate(100'000, true, true, true, true));
  ASSERT_EQ(counts[kOther], 0);
  EXPECT_LT(chi_square(counts.data(), 5), 45.0)
      << counts[0] << " " << counts[1] << " " << counts[2] << " " << counts[3] << " " << counts[4];
}

TEST(PasswordGenerator, CharactersOfAClassArePickedUniformly) {
  // Only lower case and special characters: the 32 special characters, 31 degrees of freedom,
  // bound well past the 1e-7 tail (about 91).
  PasswordGenerator generator;
  std::u16string password = generator.generate(128'000, false, false, true, false);
  std::u16string_view special = u"!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";
  std::array<int, 32> counts{};
  for (char16_t c : password) {
    auto at = special.find(c);
    if (at != std::u16string_view::npos) ++counts[at];
  }
  for (int i = 0; i < 32; ++i) EXPECT_GT(counts[i], 0) << "never drew " << char(special[i]);
  EXPECT_LT(chi_square(counts.data(), 32), 100.0);
}

TEST(PasswordGenerator, RandomBelowRejectsTheIncompleteTopRound) {
  // Range 10: 2^32 mod 10 = 6, so 4294967290 and above would favour 0 to 5 and are drawn again.
  std::deque<std::uint32_t> script = {0xFFFFFFFFu, 4294967290u, 4294967289u, 13u};
  PasswordGenerator generator([&] {
    std::uint32_t v = script.front();
    script.pop_front();
    return v;
  });
  EXPECT_EQ(generator.random_below(100, 110), 109u);  // 4294967289 % 10 after two rejections
  EXPECT_EQ(generator.random_below(5, 6), 5u);        // 13: a range of one always gives low
  EXPECT_TRUE(script.empty());
  EXPECT_THROW(generator.random_below(3, 3), InternalError);
  EXPECT_THROW(generator.random_below(4, 3), InternalError);
}

TEST(PasswordGenerator, RandomBelowStaysInRange) {
  PasswordGenerator generator;
  for (int i = 0; i < 2000; ++i) {
    std::uint32_t v = generator.random_below(7, 12);
    ASSERT_GE(v, 7u);
    ASSERT_LT(v, 12u);
  }
  EXPECT_LT(generator.random_below(0, 0xFFFFFFFFu), 0xFFFFFFFFu);
}

TEST(PasswordGenerator, StrengthWords) {
  struct Case {
    int length;
    bool numbers, special;
    std::int64_t score;
    std::u16string_view word;
  };
  const Case cases[] = {
      {32, true, true, 128, u"Fantastic"},  {4, false, false, 4, u"Weak"},
      {8, true, true, 32, u"Good"},         {16, false, false, 16, u"Weak"},
      {4, true, true, 16, u"Weak"},         {17, false, false, 17, u"Good"},
      {9, true, false, 18, u"Good"},        {33, false, false, 33, u"Excellent"},
      {16, true, true, 64, u"Excellent"},   {17, false, true, 34, u"Excellent"},
      {65, false, false, 65, u"Fantastic"}, {0, true, true, 0, u"Weak"},
  };
  for (const Case& c : cases) {
    std::int64_t score = PasswordGenerator::strength_score(c.length, c.numbers, c.special);
    EXPECT_EQ(score, c.score) << c.length;
    EXPECT_EQ(PasswordGenerator::strength_word(PasswordGenerator::strength(score)), c.word)
        << c.length;
  }
}

}  // namespace
}  // namespace tovr::wallet
