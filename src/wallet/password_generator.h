#pragma once
// The password generator behind the password assistant and the tool's "generate" command: random
// passwords from chosen character classes, and the one-word strength rating shown beside them.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tovr::wallet {

/// The rating words, weakest first.
enum class PasswordStrength { Weak, Good, Excellent, Fantastic };

class PasswordGenerator {
 public:
  /// A source of uniformly distributed 32-bit values.
  using RandomSource = std::function<std::uint32_t()>;

  /// Draws from the cryptographic random source (random_bytes).
  PasswordGenerator();
  /// Draws from the given source instead (tests); it must not be empty.
  explicit PasswordGenerator(RandomSource source);

  /// A password of `length` characters (none when length <= 0). For each character one class is
  /// picked uniformly among the enabled ones (lower case always, then capitals, numbers, special
  /// characters and space when their option is on), then one character of that class uniformly.
  /// Nothing forces every enabled class to occur. Failure of the random source: OSError.
  std::u16string generate(int length, bool capitals, bool numbers, bool special, bool space) const;

  /// A value in [low, high), uniformly distributed: low + (a 32-bit random value modulo
  /// high - low), where the values of the last incomplete round of the modulo are drawn again so
  /// that no result is more likely than another. high <= low: InternalError.
  std::uint32_t random_below(std::uint32_t low, std::uint32_t high) const;

  /// Score of a password's options: length, doubled when numbers are on and doubled again when
  /// special characters are on; capitals and space do not count.
  static std::int64_t strength_score(int length, bool numbers, bool special);
  /// 16 or less Weak, 17 to 32 Good, 33 to 64 Excellent, above 64 Fantastic.
  static PasswordStrength strength(std::int64_t score);
  /// "Weak", "Good", "Excellent" or "Fantastic".
  static std::u16string_view strength_word(PasswordStrength strength);

 private:
  RandomSource source_;
};

}  // namespace tovr::wallet
