#include "wallet/database_files.h"

#include "wallet/db_file.h"

namespace tovr::wallet {

namespace {
class DiskDatabaseFiles final : public DatabaseFiles {
 public:
  void save(const std::u16string& path, const Key& key, const DatabaseStore& store) override {
    save_file(path, key, store);
  }
  void load(const std::u16string& path, const Key& key, DatabaseStore& store) override {
    load_file(path, key, store);
  }
};
}  // namespace

DatabaseFiles& disk_database_files() {
  static DiskDatabaseFiles files;
  return files;
}

}  // namespace tovr::wallet
