/*
 * Validates an account name as an e-mail address and returns its canonical form. The name is
 * lowered (ASCII) first, so every later check sees only lower case. The local part is checked
 * character by character, then the domain label by label. The result is the lowered name as UTF-8.
 * A password is judged by its length in UTF-16 units alone.
 */
#include "protocol/account_rules.h"

#include "core/text.h"

namespace tovr::protocol {
namespace {

constexpr std::size_t kMaxNameLength = 254;
constexpr std::size_t kMaxLocalLength = 64;
constexpr std::size_t kMaxLabelLength = 63;

bool local_char(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'.' || c == u'_' ||
         c == u'%' || c == u'+' || c == u'-';
}
bool domain_char(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-';
}

}  // namespace

std::optional<std::string> canonical_username(std::u16string_view text) {
  std::u16string name = ascii_lower(text);
  // The 254 limit is counted in UTF-16 units of the lowered text, before any UTF-8 conversion.
  if (name.empty() || name.size() > kMaxNameLength) return std::nullopt;
  std::size_t at = name.find(u'@');
  // at is the position of the first '@' and so also the local part's length: 64 passes, 65 fails.
  // A second '@' ends up in the domain and is refused there by domain_char.
  if (at == 0 || at == std::u16string::npos || at > kMaxLocalLength) return std::nullopt;
  for (std::size_t i = 0; i < at; ++i)
    if (!local_char(name[i])) return std::nullopt;
  std::u16string_view domain = std::u16string_view(name).substr(at + 1);
  // A domain needs at least one dot, so "a@host" is refused.
  if (domain.find(u'.') == std::u16string_view::npos) return std::nullopt;
  std::size_t start = 0;
  // The bound is <= so that a trailing dot still yields an empty last label, which fails. For
  // "ex.com", "ex" ends at 2 (start 3) and "com" ends at 6 == size (start 7), which ends the loop.
  // For "ex.com.", start reaches 7 == size and the empty label fails.
  while (start <= domain.size()) {
    std::size_t end = domain.find(u'.', start);
    if (end == std::u16string_view::npos) end = domain.size();
    std::u16string_view label = domain.substr(start, end - start);
    if (label.empty() || label.size() > kMaxLabelLength || label.front() == u'-' ||
        label.back() == u'-')
      return std::nullopt;
    for (char16_t c : label)
      if (!domain_char(c)) return std::nullopt;
    start = end + 1;
  }
  return to_system_utf8(name);
}

bool password_long_enough(std::u16string_view password) {
  return password.size() >= kMinPasswordLength;
}

}  // namespace tovr::protocol
