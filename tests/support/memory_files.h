#pragma once
// Database files kept in memory, for suites that save and open wallets without a disk.
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "core/errors.h"
#include "wallet/database_files.h"

namespace tovr::test {

/// Saves go to a map from path to key, store and previous key; loads give them back, checking the
/// key (WalletError "InvalidKey" for another key, FileError for a path never saved).
class MemoryFiles : public wallet::DatabaseFiles {
 public:
  struct Saved {
    wallet::Key key;
    wallet::DatabaseStore store;
    std::optional<wallet::Key> previous_key = std::nullopt;
  };
  std::map<std::u16string, Saved> files;
  int saves = 0;
  /// While set, every save fails as on a full disk.
  bool fail_saves = false;
  /// Called just before a save writes and just after it wrote; either may throw to stop there
  /// (a test that ends the process at that moment).
  std::function<void()> before_save, after_save;

  void save(const std::u16string& path, const wallet::Key& key, const wallet::DatabaseStore& store,
            const wallet::Key* previous_key) override {
    if (before_save) before_save();
    if (fail_saves) throw file::FileError(path, 28);
    ++saves;
    files[path] = {key, store, previous_key ? std::optional(*previous_key) : std::nullopt};
    if (after_save) after_save();
  }
  void load(const std::u16string& path, const wallet::Key& key, wallet::DatabaseStore& store,
            std::optional<wallet::Key>& previous_key) override {
    auto it = files.find(path);
    if (it == files.end()) throw file::FileError(path, 2);
    if (it->second.key != key) throw wallet::WalletError(wallet::error_code::kInvalidKey);
    store = it->second.store;
    previous_key = it->second.previous_key;
  }
};

}  // namespace tovr::test
