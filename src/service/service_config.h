#pragma once
// The one configuration place of the service client: where the account service lives, which
// certificate authority vouches for it, and the identity the wallet presents to it. Every value
// starts at its default (protocol/defaults.h); the application's settings replace them
// ("ServiceUrl", "CaFile", "ClientSecret", "ApplicationKey", "UpdatePublicKey"), tests fill them
// directly.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/errors.h"
#include "protocol/defaults.h"
#include "service/url.h"

namespace tovr::service {

/// A service configuration that cannot be used. Codes "InvalidServiceUrl" (detail: what is
/// wrong with it) and "InsecureServiceUrl" (plain HTTP to a host that is not a loopback address).
/// The URL itself is not repeated in the error.
class ConfigError : public Exception {
 public:
  static constexpr std::u16string_view kInvalidServiceUrl = u"InvalidServiceUrl";
  static constexpr std::u16string_view kInsecureServiceUrl = u"InsecureServiceUrl";
  explicit ConfigError(std::u16string_view code, std::u16string detail = {})
      : Exception(std::u16string(code), std::move(detail)) {}
  std::u16string_view class_name() const override { return u"ConfigError"; }

 protected:
  void fill_message(std::u16string& message) const override;
};

/// Where requests go: scheme, host and port of the service, and a path prefix put in front of
/// every request path ("" or "/base", never ending in "/").
struct ServiceEndpoint {
  http::Scheme scheme = http::Scheme::kHttps;
  std::u16string host;
  std::int32_t port = 443;
  std::u16string path_prefix;
  bool operator==(const ServiceEndpoint&) const = default;
};

/// Parses a service URL: "http" or "https", a host, an optional port and an optional path that
/// becomes the prefix. A query, a fragment or a user name in the URL is refused
/// ("InvalidServiceUrl"), as is anything parse_url refuses. Plain HTTP is accepted only for a
/// loopback host, a development service on the same machine; anything else must be HTTPS
/// ("InsecureServiceUrl"), so passwords and account keys never cross a network unencrypted.
ServiceEndpoint parse_service_url(std::u16string_view url);

/// True for "localhost", the IPv4 addresses 127.0.0.0/8 and the IPv6 address ::1 (with or
/// without brackets).
bool is_loopback_host(std::u16string_view host);

struct ServiceConfig {
  /// The account service's base URL (parse_service_url).
  std::u16string service_url{protocol::defaults::kServiceUrl};
  /// A PEM file of further trusted certificate authorities (a self-hosted service); empty means
  /// the system's store alone.
  std::u16string ca_file;
  /// Identifies this client in log-in requests.
  std::u16string client_id{protocol::defaults::kClientId};
  /// Proves to the service that a log-in comes from this client. A secret: never traced.
  std::u16string client_secret{protocol::defaults::kClientSecret};
  /// Names the application to the update check.
  std::u16string application_key{protocol::defaults::kApplicationKey};
  /// Base64 of the 32 raw bytes of the Ed25519 key that signs update images; empty means that
  /// no update image can be verified (and none is accepted).
  std::u16string update_public_key;

  /// parse_service_url(service_url); throws ConfigError.
  ServiceEndpoint endpoint() const { return parse_service_url(service_url); }
};

}  // namespace tovr::service
