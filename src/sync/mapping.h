#pragma once
// The ids a device sync's merge gave the slave's pending entries, as the master sends them with
// "end": the slave stores the merged content with them, so that its live objects (an editor's
// copy of a new record, say) take exactly the ids their entries ended with.
#include <optional>

#include "core/json.h"
#include "sync/snapshot.h"

namespace tovr::sync {

/// Sets "map_type" and "map_record" in message: each list's ids as comma-separated lower-case
/// hexadecimal ("ffffffff" for -1); an empty list is an empty text.
void put_mapping_fields(const IdMapping& ids, service::JsonObject& message);

/// The mapping carried by message's "map_type" and "map_record"; nullopt when either is missing
/// or is not such a list of 32-bit numbers (a master that sends none, or a damaged one).
std::optional<IdMapping> read_mapping_fields(const service::JsonObject& message);

}  // namespace tovr::sync
