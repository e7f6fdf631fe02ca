/*
 * Converts a proxy user name and password to and from the stored base64 form of "user:password",
 * with both halves in UTF-8.
 */
#include "service/proxy_credentials.h"

#include "core/base64.h"
#include "core/text.h"

namespace tovr::service {

std::u16string encode_proxy_credentials(std::u16string_view username,
                                        std::u16string_view password) {
  return base64_encode(to_system_utf8(username) + ":" + to_system_utf8(password));
}

ProxyLogin decode_proxy_credentials(std::u16string_view credentials) {
  const std::string pair = base64_decode(credentials);
  const std::size_t colon = pair.find(':');
  ProxyLogin login;
  // substr with npos takes the whole string, so a pair with no colon becomes all user name.
  login.username = from_system_utf8(pair.substr(0, colon));
  if (colon != std::string::npos) login.password = from_system_utf8(pair.substr(colon + 1));
  return login;
}

}  // namespace tovr::service
