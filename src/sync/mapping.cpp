/*
 * Writes an IdMapping into two message fields, one per kind, and reads it back, rejecting the
 * whole mapping when either field is absent or unparsable.
 */
#include "sync/mapping.h"

#include <cstdint>
#include <string>
#include <vector>

#include "core/text.h"
#include "wallet/id_list.h"

namespace tovr::sync {

namespace {
constexpr std::u16string_view kKeys[2] = {u"map_type", u"map_record"};
}  // namespace

void put_mapping_fields(const IdMapping& ids, service::JsonObject& message) {
  for (wallet::Kind kind : {wallet::kTypes, wallet::kRecords})
    message.set_text(kKeys[kind], widen(wallet::id_list_text(ids.of(kind))));
}

std::optional<IdMapping> read_mapping_fields(const service::JsonObject& message) {
  IdMapping ids;
  for (wallet::Kind kind : {wallet::kTypes, wallet::kRecords}) {
    if (!message.has(kKeys[kind])) return std::nullopt;
    auto list = wallet::parse_id_list(message.get_text(kKeys[kind]));
    if (!list) return std::nullopt;
    // A mapping is returned only when both lists parsed, never a partial one.
    ids.of(kind) = std::move(*list);
  }
  return ids;
}

}  // namespace tovr::sync
