#include "session/version_number.h"

#include <algorithm>

#include "core/text.h"

namespace tovr::wallet {

std::u16string VersionNumber::text() const {
  return to_decimal(major) + u"." + to_decimal(minor) + u"." + to_decimal(patch);
}

VersionNumber parse_version(std::u16string_view text) {
  std::uint32_t parts[3] = {0, 0, 0};
  std::size_t pos = 0;
  for (std::uint32_t& part : parts) {
    const std::size_t end = std::min(text.find(u'.', pos), text.size());
    // Leading digits only; the value saturates instead of wrapping, so a long run of digits
    // never turns into a small number.
    for (std::size_t i = pos; i < end && text[i] >= u'0' && text[i] <= u'9'; ++i) {
      const std::uint64_t next = std::uint64_t{part} * 10 + (text[i] - u'0');
      part = next > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(next);
    }
    if (end == text.size()) break;
    pos = end + 1;
  }
  return {parts[0], parts[1], parts[2]};
}

}  // namespace tovr::wallet
