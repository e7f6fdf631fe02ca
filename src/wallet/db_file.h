#pragma once
// The database file on disk: the database stream of a store, written through a new copy and an
// old copy so that a complete stream always exists at the path or at the old copy's name.
#include <string>

#include "wallet/crypto.h"
#include "wallet/store.h"

namespace tovr::wallet {

/// Writes store to path under key (new copy path + "_", old copy path + "__").
void save_file(const std::u16string& path, const Key& key, const DatabaseStore& store);
/// Reads path under key into an empty store. A missing file throws FileError with the path.
void load_file(const std::u16string& path, const Key& key, DatabaseStore& store);

}  // namespace tovr::wallet
