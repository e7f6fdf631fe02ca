/*
 * Adapts the wallet's file functions to the DatabaseFiles interface: each method hands its
 * arguments unchanged to save_file or load_file, and one function-local static instance serves
 * every caller.
 */
#include "wallet/database_files.h"

#include "wallet/db_file.h"

namespace tovr::wallet {

namespace {
class DiskDatabaseFiles final : public DatabaseFiles {
 public:
  void save(const std::u16string& path, const Key& key, const DatabaseStore& store,
            const Key* previous_key) override {
    save_file(path, key, store, previous_key);
  }
  void load(const std::u16string& path, const Key& key, DatabaseStore& store,
            std::optional<Key>& previous_key) override {
    load_file(path, key, store, &previous_key);
  }
};
}  // namespace

DatabaseFiles& disk_database_files() {
  static DiskDatabaseFiles files;
  return files;
}

}  // namespace tovr::wallet
