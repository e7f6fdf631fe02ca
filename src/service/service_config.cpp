/*
 * Checks the configured service URL before any request uses it. is_loopback_host decides whether
 * plain HTTP is allowed. parse_service_url refuses URLs with parts that parse_url would drop, and
 * reduces the rest to a ServiceEndpoint. ConfigError turns its two codes into text for the user.
 */
#include "service/service_config.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include "core/text.h"
#include "service/http_errors.h"

namespace tovr::service {

void ConfigError::fill_message(std::u16string& message) const {
  // Any other code leaves the message as it was.
  if (code() == kInvalidServiceUrl)
    message = u"The service URL is not valid";
  else if (code() == kInsecureServiceUrl)
    message = u"The service URL must use HTTPS (plain HTTP only for a service on this computer)";
}

bool is_loopback_host(std::u16string_view host) {
  if (ascii_lower(host) == u"localhost") return true;
  // The brackets are removed so that "[::1]" parses as an IPv6 address.
  if (host.size() >= 2 && host.front() == u'[' && host.back() == u']')
    host = host.substr(1, host.size() - 2);
  // A non-ASCII character cannot be part of a numeric address, so such a host is refused before
  // conversion.
  for (char16_t c : host)
    if (c > 0x7f) return false;
  const std::string ascii = to_system_utf8(host);
  in_addr v4{};
  if (inet_pton(AF_INET, ascii.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, ascii.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

ServiceEndpoint parse_service_url(std::u16string_view url) {
  // What parse_url would silently drop or keep aside is refused, so that the URL means exactly
  // what the requests do.
  const std::size_t scheme_end = url.find(u"://");
  if (scheme_end != std::u16string_view::npos) {
    std::u16string_view rest = url.substr(scheme_end + 3);
    if (rest.substr(0, rest.find_first_of(u"/?#")).find(u'@') != std::u16string_view::npos)
      throw ConfigError(ConfigError::kInvalidServiceUrl, u"a user name does not belong in it");
  }
  http::Url parsed;
  try {
    parsed = http::parse_url(url);
  } catch (const http::WinHttpError&) {
    throw ConfigError(ConfigError::kInvalidServiceUrl, u"expected http(s)://host[:port][/path]");
  }
  // The fragment is looked for in the raw text; the parsed Url is asked only about a query.
  if (parsed.has_query || url.find(u'#') != std::u16string_view::npos)
    throw ConfigError(ConfigError::kInvalidServiceUrl,
                      u"a query or fragment does not belong in it");
  if (parsed.scheme == http::Scheme::kHttp && !is_loopback_host(parsed.host))
    throw ConfigError(ConfigError::kInsecureServiceUrl);

  ServiceEndpoint endpoint;
  endpoint.scheme = parsed.scheme;
  endpoint.host = parsed.host;
  endpoint.port = parsed.port;
  endpoint.path_prefix = parsed.path;
  // Trailing slashes are removed so the prefix can be joined to request paths that begin with "/":
  // a path "/base//" becomes "/base".
  while (!endpoint.path_prefix.empty() && endpoint.path_prefix.back() == u'/')
    endpoint.path_prefix.pop_back();
  return endpoint;
}

}  // namespace tovr::service
