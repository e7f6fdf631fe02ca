#pragma once
// The rules an account follows, checked alike by the wallet's sign-up (before it asks the service)
// and by the service (which decides): the e-mail address that names the account and the length of
// its password, with the messages that tell the user what is wrong.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tovr::protocol {

/// Shortest account password accepted, in UTF-16 code units.
inline constexpr std::size_t kMinPasswordLength = 6;

inline constexpr std::u16string_view kInvalidEmailText = u"This is not a valid email address.";
inline constexpr std::u16string_view kShortPasswordText =
    u"Your account password must be 6 characters or more.";

/// The canonical form of an account name: an e-mail address in lower case (ASCII), local part of
/// 1 to 64 letters, digits and ". _ % + -", domain of dot-separated labels (1 to 63 letters,
/// digits and "-", not starting or ending with "-") with at least one dot, 254 characters at
/// most, as UTF-8. nullopt when the text is not such an address.
std::optional<std::string> canonical_username(std::u16string_view text);

/// True when password is long enough for an account (kMinPasswordLength).
bool password_long_enough(std::u16string_view password);

}  // namespace tovr::protocol
