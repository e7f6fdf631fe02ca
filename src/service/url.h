#pragma once
// URLs as the HTTP client uses them: percent-encoding of paths and form fields, form encoding of
// parameter objects, and parsing of absolute URLs (redirect targets, download addresses).
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json.h"

namespace tovr::http {

enum class Scheme : std::int32_t { kHttp = 0, kHttps = 1 };

/// Path mode keeps "/"; form mode writes a space as "+". Letters, digits and "_.-~" are kept;
/// every other code unit is written as its wallet-form UTF-8 bytes (core/text.h), each as "%"
/// and two lower-case hexadecimal digits.
enum class EncodeMode { kPath, kForm };
std::string percent_encode(std::u16string_view text, EncodeMode mode);

/// Reverses percent_encode in path mode: "%" and two hexadecimal digits become that byte, then
/// the bytes are read as wallet-form UTF-8. Returns false (and leaves out alone) when the bytes
/// would not encode back to the same sequence, so an odd path is never altered.
bool percent_decode_path(std::string_view encoded, std::u16string& out);

/// key=value pairs in key order joined by "&", both form-encoded; empty for an empty object.
std::string form_encode(const service::JsonObject& parameters);

struct Url {
  Scheme scheme = Scheme::kHttp;
  std::u16string host;     // lower case; an IPv6 address keeps its brackets
  std::int32_t port = 80;  // explicit, else 443 for HTTPS and 80 otherwise
  std::u16string path;     // decoded; "/" when the URL has none
  std::string query;       // as written, without "?"; empty when none
  bool has_query = false;
  std::u16string fragment;  // as written, without "#"
};

/// Parses scheme "://" [user-info "@"] host [":" port] [path] ["?" query] ["#" fragment].
/// The scheme must be http or https (any letter case); the host must be a name, an IPv4
/// address or a bracketed IPv6 address; the port 1..65535. Anything else: WinHttpError 12005
/// with detail "invalid URL".
Url parse_url(std::u16string_view text);

/// The request line's target for a path: its path-mode encoding, plus "?" and the query.
std::string request_target(std::u16string_view path, std::string_view query, bool has_query);

/// True for a host name or IPv4 address (letters, digits, ".", "-", "_") and for an IPv6
/// address in brackets; nothing else may reach a URL as its host.
bool is_valid_host(std::u16string_view host);

/// A request path fit for a diagnostic trace: long segments (sync ids and other opaque values)
/// are left out as "/...".
std::string traced_path(std::u16string_view path);

}  // namespace tovr::http
