#pragma once
// Lists of ids as text, one per pending entry of a list: comma-separated lower-case hexadecimal,
// "ffffffff" for -1, an empty text for an empty list ("41,42,ffffffff"). A sync's id mappings
// travel in this form, and the wallet file keeps the ids a sync claimed for its pending entries
// in it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovr::wallet {

std::string id_list_text(const std::vector<std::int32_t>& ids);

/// The ids of a list in that form; nullopt when an item is empty, longer than eight digits or not
/// hexadecimal (upper-case digits are taken too).
std::optional<std::vector<std::int32_t>> parse_id_list(std::u16string_view text);

}  // namespace tovr::wallet
