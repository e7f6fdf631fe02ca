#pragma once
// Version texts A.B.C and the numbers they are compared by. The update check answers a version
// text; the application compares its number with the number of its own version, and shows both
// in the normalised form.
#include <cstdint>
#include <string>
#include <string_view>

namespace tovr::wallet {

struct VersionNumber {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t patch = 0;

  /// A x 50 000 000 + B x 5 000 + C. Computed in 64 bits, so a component beyond the range the
  /// service publishes (A above 85) cannot wrap round into a smaller number.
  std::uint64_t number() const {
    return std::uint64_t{major} * 50'000'000u + std::uint64_t{minor} * 5'000u + patch;
  }
  /// "A.B.C" in decimal, without leading zeros.
  std::u16string text() const;
};

/// Reads the first three dot-separated components of a version text; further components are
/// ignored. Each component is the decimal value of its leading digits (none: 0); a missing
/// component is 0. Never fails: "1.0" reads as 1.0.0, "" as 0.0.0.
VersionNumber parse_version(std::u16string_view text);

/// parse_version(text).number().
inline std::uint64_t version_number(std::u16string_view text) {
  return parse_version(text).number();
}

/// parse_version(text).text(): "01.2.3.4" becomes "1.2.3".
inline std::u16string normalize_version(std::u16string_view text) {
  return parse_version(text).text();
}

}  // namespace tovr::wallet
