#pragma once
// Where a database's content is saved and from where it is read. The wallet's own files
// (save_file/load_file) are the default; tests and tools put other places in their stead.
#include <optional>
#include <string>

#include "wallet/crypto.h"
#include "wallet/store.h"

namespace tovr::wallet {

class DatabaseFiles {
 public:
  virtual ~DatabaseFiles() = default;
  /// Writes store to path under key, keeping previous_key (the master key before the last
  /// master-password change, or null) with it, inside the encryption; throws on failure.
  virtual void save(const std::u16string& path, const Key& key, const DatabaseStore& store,
                    const Key* previous_key) = 0;
  /// Reads path under key into an empty store, and the previous key kept with it into
  /// previous_key (nullopt when none); throws on failure (the store then holds whatever was read,
  /// and the caller discards it).
  virtual void load(const std::u16string& path, const Key& key, DatabaseStore& store,
                    std::optional<Key>& previous_key) = 0;
};

/// The database files on disk (save_file and load_file). One shared, stateless instance.
DatabaseFiles& disk_database_files();

}  // namespace tovr::wallet
