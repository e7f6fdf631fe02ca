#pragma once
// What a sync moves between the live database and its worker: a copy of the database's content
// (or only its version and modified, after "get_db_stat"), and the lists that tell, for each
// pending entry of one side, the id a merge gave it.
#include <cstdint>
#include <vector>

#include "wallet/store.h"

namespace tovr::sync {

/// A copy of a database's DatabaseStore. After "get_db_stat" only version and modified are filled;
/// "get_database" and a download fill the lists too. The version and modified are those of the
/// live database the snapshot was taken from: they are what "check_db_stat" and "put_database"
/// compare, so a download never changes them.
struct SyncSnapshot {
  wallet::DatabaseStore store;

  /// Frees the entry lists (once they are encoded), keeping version and modified.
  void release_lists() {
    for (auto& kind : store.lines)
      for (auto& list : kind) std::vector<std::string>().swap(list);
  }
};

/// For one side of a merge: for each kind, one encoded reference per pending entry, in list
/// order: the id the entry ended with (a committed id), or -1 for an entry that holds no object.
struct IdMapping {
  std::vector<std::int32_t> lists[2];

  std::vector<std::int32_t>& of(wallet::Kind kind) { return lists[kind]; }
  const std::vector<std::int32_t>& of(wallet::Kind kind) const { return lists[kind]; }
  bool operator==(const IdMapping&) const = default;
};

}  // namespace tovr::sync
