/*
 * Builds passwords by drawing each character in two uniform steps: first a character class, then a
 * character within it. Both steps go through random_below's rejection sampling over a 32-bit
 * source. The strength helpers are static and rate only the option settings, never a generated
 * password.
 */
#include "wallet/password_generator.h"

#include <array>
#include <utility>

#include "core/errors.h"
#include "wallet/crypto.h"

namespace tovr::wallet {

namespace {

constexpr std::u16string_view kLowerCase = u"abcdefghijklmnopqrstuvwxyz";
constexpr std::u16string_view kCapitals = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::u16string_view kNumbers = u"1234567890";
// The printable ASCII characters that are neither letters, digits nor space, in ASCII order.
constexpr std::u16string_view kSpecial = u"!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";
constexpr std::u16string_view kSpace = u" ";

std::uint32_t crypto_random32() {
  std::uint32_t value;
  random_bytes(&value, sizeof value);
  return value;
}

}  // namespace

PasswordGenerator::PasswordGenerator() : source_(crypto_random32) {}

PasswordGenerator::PasswordGenerator(RandomSource source) : source_(std::move(source)) {
  if (!source_) throw InternalError(u"PasswordGenerator: no random source");
}

std::uint32_t PasswordGenerator::random_below(std::uint32_t low, std::uint32_t high) const {
  if (high <= low) throw InternalError(u"random_below: empty range");
  const std::uint64_t range = high - low;
  // 2^32 is not a multiple of most ranges: the values of the top, incomplete round of the modulo
  // would make the smallest results slightly more likely, so they are drawn again. At most
  // range / 2^32 of the draws are rejected.
  const std::uint64_t limit = (std::uint64_t{1} << 32) - (std::uint64_t{1} << 32) % range;
  std::uint64_t value;
  do {
    value = source_();
  } while (value >= limit);
  return low + static_cast<std::uint32_t>(value % range);
}

std::u16string PasswordGenerator::generate(int length, bool capitals, bool numbers, bool special,
                                           bool space) const {
  std::array<std::u16string_view, 5> classes;
  std::uint32_t count = 0;
  classes[count++] = kLowerCase;
  if (capitals) classes[count++] = kCapitals;
  if (numbers) classes[count++] = kNumbers;
  if (special) classes[count++] = kSpecial;
  if (space) classes[count++] = kSpace;

  std::u16string password;
  if (length <= 0) return password;
  password.reserve(static_cast<std::size_t>(length));
  for (int i = 0; i < length; ++i) {
    // count is at least 1 because lower case is always on, so random_below never sees an empty
    // range. Picking the class first weights classes equally, not characters: with only space also
    // on, half of the characters are spaces.
    std::u16string_view chosen = classes[random_below(0, count)];
    password.push_back(chosen[random_below(0, static_cast<std::uint32_t>(chosen.size()))]);
  }
  return password;
}

std::int64_t PasswordGenerator::strength_score(int length, bool numbers, bool special) {
  // Length 12 with numbers and special characters scores 48, which rates Excellent; without
  // special characters it scores 24, which rates Good.
  std::int64_t score = length;
  if (numbers) score *= 2;
  if (special) score *= 2;
  return score;
}

PasswordStrength PasswordGenerator::strength(std::int64_t score) {
  if (score <= 16) return PasswordStrength::Weak;
  if (score <= 32) return PasswordStrength::Good;
  if (score <= 64) return PasswordStrength::Excellent;
  return PasswordStrength::Fantastic;
}

std::u16string_view PasswordGenerator::strength_word(PasswordStrength strength) {
  switch (strength) {
    case PasswordStrength::Weak:
      return u"Weak";
    case PasswordStrength::Good:
      return u"Good";
    case PasswordStrength::Excellent:
      return u"Excellent";
    case PasswordStrength::Fantastic:
      return u"Fantastic";
  }
  // Reached only for a value outside the four enumerators.
  return u"Weak";
}

}  // namespace tovr::wallet
