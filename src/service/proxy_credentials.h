#pragma once
// Credentials for a proxy that asks for Basic authentication, in the form the HTTP client and
// the stored account state keep them: base64 of the user name, ":" and the password (UTF-8).
// They are secrets: never traced.
#include <string>
#include <string_view>

namespace tovr::service {

struct ProxyLogin {
  std::u16string username;
  std::u16string password;
  bool operator==(const ProxyLogin&) const = default;
};

std::u16string encode_proxy_credentials(std::u16string_view username, std::u16string_view password);

/// Reverses encode_proxy_credentials, splitting at the first ":" (the password may hold more);
/// without a ":" the whole text is the user name. Empty credentials give an empty pair.
ProxyLogin decode_proxy_credentials(std::u16string_view credentials);

}  // namespace tovr::service
