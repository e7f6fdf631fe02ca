#pragma once
// The session's version bookkeeping for server sync: which versions of the local database and of
// the service's copy the last completed server sync saw, and what the last contact told about
// the service's copy. From these and the live database follow the sync-needed flags.
#include <cstdint>

namespace tovr::sync {

struct SyncVersions {
  /// Version of the service's copy as last seen (a status request or a completed sync).
  std::uint32_t dbv_server = 0;
  /// Local database version right after the last completed server sync.
  std::uint32_t dbv_syncl = 0;
  /// Version of the service's copy at the last completed server sync: the version it holds
  /// after that sync (the one "end" answered when the sync stored an upload).
  std::uint32_t dbv_syncs = 0;
  /// Size in bytes and modification time of the service's copy.
  std::int64_t sdb_size = 0;
  std::uint32_t sdb_modified = 0;

  bool operator==(const SyncVersions&) const = default;
};

/// Bits of the sync-needed flags.
inline constexpr unsigned kDatabaseDirty = 1;  // bit 0: the database has unsaved changes
inline constexpr unsigned kLocalChanged = 2;   // bit 1: changed since the last server sync
inline constexpr unsigned kServerChanged = 4;  // bit 2: the service holds a newer copy

/// The sync-needed flags for a live database of db_version (dirty: not saved yet). Before any
/// contact with the service (dbv_server 0) a database counts as changed once it has a version;
/// afterwards when its version differs from dbv_syncl, and the service's copy counts as newer
/// when the last status request saw another version than the last completed sync.
unsigned sync_needed_flags(const SyncVersions& versions, std::uint32_t db_version, bool db_dirty);

}  // namespace tovr::sync
