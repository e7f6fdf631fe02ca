#pragma once
// Rewrites of a store's lines that keep record type references sound: the repair run after a
// database is opened, and the move of an account's objects back to the pending lists when the
// wallet leaves its account.
#include <cstdint>
#include <string>

#include "wallet/store.h"

namespace tovr::wallet {

/// Replaces the type_id field of a record line; a damaged line without one gets one.
void set_record_type_id(std::string& line, std::int32_t type_id);

/// For every record line of both lists that holds an object and whose type_id is not -1 but names
/// no type (a position outside its list, an empty line or a deletion marker), rewrites the type_id
/// field in place to -1 ("ffffffff"); a damaged line that has no type_id field gets one. Afterwards
/// every record's type_id names a type or is -1. Answers the number of lines rewritten.
int repair_type_references(DatabaseStore& store);

/// Ids 1 to kSharedIdLimit of each kind are shared by every wallet (the built-in objects take the
/// first of them); every committed line after them belongs to the account. Moves those lines that
/// hold an object to the end of the pending list of their kind (dropping empty lines and deletion
/// markers), cuts the committed lists after kSharedIdLimit lines and drops empty lines at their
/// new end, and rewrites the type_id of every record (in both lists) that referred to a moved
/// type: to its new pending id, or to -1 when that type was dropped.
void move_account_objects_to_pending(DatabaseStore& store);

}  // namespace tovr::wallet
