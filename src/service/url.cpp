/*
 * Turns URLs and parameters into the byte strings the HTTP client sends, and parses absolute URLs
 * back into a Url. percent_encode and form_encode build paths and form bodies. parse_url splits a
 * URL's text in a fixed order: scheme, authority (user-info dropped, host, port), fragment, query,
 * path. The query is kept as written, with only unsafe bytes escaped. The path is decoded with
 * percent_decode_path, and request_target encodes it again when a request is built.
 */
#include "service/url.h"

#include "core/text.h"
#include "service/http_errors.h"

namespace tovr::http {
namespace {

// Indexed by a half-byte, so an escape is always lower case: byte 0x3F gives "%3f".
constexpr char kHex[] = "0123456789abcdef";

bool is_unreserved(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
         c == u'_' || c == u'.' || c == u'-' || c == u'~';
}

void append_escaped(std::string& out, unsigned char byte) {
  out.push_back('%');
  out.push_back(kHex[byte >> 4]);
  out.push_back(kHex[byte & 0x0F]);
}

// Bytes that may stand in a query as they are; '%' stays so that existing escapes survive.
bool is_query_byte(unsigned char b) {
  // Control bytes, space, DEL and every byte of a multi-byte UTF-8 sequence are escaped.
  if (b <= 0x20 || b >= 0x7F) return false;
  switch (b) {
    case '"':
    case '<':
    case '>':
    case '\\':
    case '^':
    case '`':
    case '{':
    case '|':
    case '}':
    case '#':
      return false;
    default:
      return true;
  }
}

[[noreturn]] void invalid_url() { throw WinHttpError(error_code::kInvalidUrl, u"invalid URL"); }

bool is_host_name_char(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
         c == u'.' || c == u'-' || c == u'_';
}

bool is_ipv6_char(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F') ||
         c == u':' || c == u'.';
}

}  // namespace

std::string percent_encode(std::u16string_view text, EncodeMode mode) {
  std::string out;
  out.reserve(text.size());
  std::string bytes;
  for (char16_t c : text) {
    // For "a b", form mode gives "a+b" while path mode gives "a%20b".
    if (mode == EncodeMode::kForm && c == u' ') {
      out.push_back('+');
    } else if (is_unreserved(c) || (mode == EncodeMode::kPath && c == u'/')) {
      // Only ASCII reaches here, so narrowing the code unit to char keeps its value.
      out.push_back(char(c));
    } else {
      // Each code unit is converted on its own; for '@' the single byte 0x40 becomes "%40".
      bytes.clear();
      append_utf8(bytes, c);
      for (char b : bytes) append_escaped(out, static_cast<unsigned char>(b));
    }
  }
  return out;
}

bool percent_decode_path(std::string_view encoded, std::u16string& out) {
  const std::string bytes = percent_decode(encoded);
  std::u16string text = from_utf8(bytes);
  // A byte sequence that is not valid UTF-8 converts lossily and does not round-trip, so false is
  // returned and out keeps its old value.
  if (to_utf8(text) != bytes) return false;
  out = std::move(text);
  return true;
}

std::string form_encode(const service::JsonObject& parameters) {
  std::string out;
  for (const auto& [key, value] : parameters.entries()) {
    // The separator goes before every pair but the first; an empty object yields "".
    if (!out.empty()) out.push_back('&');
    out += percent_encode(key, EncodeMode::kForm);
    out.push_back('=');
    out += percent_encode(value, EncodeMode::kForm);
  }
  return out;
}

bool is_valid_host(std::u16string_view host) {
  if (host.empty()) return false;
  if (host.front() == u'[') {
    // Only the characters between the brackets are checked, not the address's structure; "[::]" is
    // the shortest form accepted.
    if (host.size() < 4 || host.back() != u']') return false;
    for (char16_t c : host.substr(1, host.size() - 2))
      if (!is_ipv6_char(c)) return false;
    return true;
  }
  for (char16_t c : host)
    if (!is_host_name_char(c)) return false;
  return true;
}

Url parse_url(std::u16string_view text) {
  Url url;
  std::size_t colon = text.find(u':');
  // The "//" must follow the first colon directly, so "mailto:x" is rejected.
  if (colon == std::u16string_view::npos || text.substr(colon + 1, 2) != u"//") invalid_url();
  std::u16string scheme = ascii_lower(text.substr(0, colon));
  if (scheme == u"https")
    url.scheme = Scheme::kHttps;
  else if (scheme != u"http")
    invalid_url();

  std::u16string_view rest = text.substr(colon + 3);
  std::size_t authority_end = rest.find_first_of(u"/?#");
  if (authority_end == std::u16string_view::npos) authority_end = rest.size();
  std::u16string_view authority = rest.substr(0, authority_end);
  rest.remove_prefix(authority_end);

  // Everything up to the last '@' is user-info and is dropped, even when it holds another '@'.
  std::size_t at = authority.rfind(u'@');
  if (at != std::u16string_view::npos) authority.remove_prefix(at + 1);

  std::u16string_view host = authority, port;
  std::size_t port_colon = std::u16string_view::npos;
  // Colons inside the brackets belong to the address; after ']' only ":port" may follow.
  if (!authority.empty() && authority.front() == u'[') {
    std::size_t close = authority.find(u']');
    if (close == std::u16string_view::npos) invalid_url();
    host = authority.substr(0, close + 1);
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != u':') invalid_url();
      port_colon = close + 1;
    }
  } else {
    // The first colon splits host from port; "a:b:c" leaves port "b:c", which then fails the digit
    // check.
    port_colon = authority.find(u':');
    if (port_colon != std::u16string_view::npos) host = authority.substr(0, port_colon);
  }
  if (port_colon != std::u16string_view::npos) port = authority.substr(port_colon + 1);
  url.host = ascii_lower(host);
  if (!is_valid_host(url.host)) invalid_url();

  url.port = url.scheme == Scheme::kHttps ? 443 : 80;
  // "host:" leaves an empty port, so the scheme's default is kept.
  if (!port.empty()) {
    // Six or more digits are rejected before the loop, so the int32 value cannot overflow; "65536"
    // and "0" fail the range test.
    if (port.size() > 5) invalid_url();
    std::int32_t value = 0;
    for (char16_t c : port) {
      if (c < u'0' || c > u'9') invalid_url();
      value = value * 10 + (c - u'0');
    }
    if (value < 1 || value > 65535) invalid_url();
    url.port = value;
  }

  // The fragment is cut off first, so a '?' inside it does not start a query.
  std::size_t hash = rest.find(u'#');
  if (hash != std::u16string_view::npos) {
    url.fragment = rest.substr(hash + 1);
    rest = rest.substr(0, hash);
  }
  std::size_t question = rest.find(u'?');
  std::u16string_view path = rest.substr(0, question);
  if (question != std::u16string_view::npos) {
    url.has_query = true;
    for (unsigned char b : to_system_utf8(rest.substr(question + 1))) {
      if (is_query_byte(b))
        url.query.push_back(char(b));
      else
        append_escaped(url.query, b);
    }
  }
  if (path.empty()) {
    url.path = u"/";
  } else {
    std::string raw = to_system_utf8(path);
    // A path that cannot be decoded is kept exactly as written.
    if (!percent_decode_path(raw, url.path)) url.path = path;
  }
  return url;
}

std::string request_target(std::u16string_view path, std::string_view query, bool has_query) {
  std::string target = percent_encode(path, EncodeMode::kPath);
  if (has_query) {
    target.push_back('?');
    target += query;
  }
  return target;
}

std::string traced_path(std::u16string_view path) {
  std::string out;
  for (std::size_t start = 0; start < path.size();) {
    // The search starts at start + 1, so each segment keeps its leading '/': "/sync/" plus a
    // 40-character id gives a 41-unit segment, traced as "/sync/...".
    std::size_t end = path.find(u'/', start + 1);
    if (end == std::u16string_view::npos) end = path.size();
    const std::u16string_view segment = path.substr(start, end - start);
    out += segment.size() > 33 ? std::string("/...") : to_system_utf8(segment);
    start = end;
  }
  return out;
}

}  // namespace tovr::http
