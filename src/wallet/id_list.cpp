/*
 * Converts id lists to and from comma-separated hexadecimal text. Each id is written as its
 * unsigned 32-bit value so negative ids survive the round trip, and any malformed item rejects the
 * whole list.
 */
#include "wallet/id_list.h"

#include "core/text.h"
#include "wallet/object_line.h"

namespace tovr::wallet {

std::string id_list_text(const std::vector<std::int32_t>& ids) {
  std::string text;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i != 0) text += ',';
    text += hex_text(static_cast<std::uint32_t>(ids[i]));
  }
  return text;
}

std::optional<std::vector<std::int32_t>> parse_id_list(std::u16string_view text) {
  std::vector<std::int32_t> ids;
  // Empty text gives an empty list.
  if (text.empty()) return ids;
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find(u',', start);
    if (end == std::u16string_view::npos) end = text.size();
    std::u16string_view item = text.substr(start, end - start);
    // At most eight digits keeps the value within 32 bits; "ffffffff" casts back to -1.
    if (item.empty() || item.size() > 8) return std::nullopt;
    std::uint32_t value = 0;
    for (char16_t c : item) {
      int digit = hex_digit(c);
      if (digit < 0) return std::nullopt;
      value = (value << 4) | static_cast<std::uint32_t>(digit);
    }
    ids.push_back(static_cast<std::int32_t>(value));
    if (end == text.size()) return ids;
    start = end + 1;
  }
}

}  // namespace tovr::wallet
