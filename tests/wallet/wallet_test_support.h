#pragma once
// Shared pieces of the wallet database tests: database files kept in memory, a monitor that
// records its notices, and a fixture with a fresh in-memory wallet on a fake clock.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/errors.h"
#include "support/fake_clock.h"
#include "wallet/database_files.h"
#include "wallet/wallet_db.h"

namespace tovr::wallet::test {

/// Saves go to a map from path to key and store; loads give them back, checking the key.
class MemoryFiles : public DatabaseFiles {
 public:
  struct Saved {
    Key key;
    DatabaseStore store;
  };
  std::map<std::u16string, Saved> files;
  int saves = 0;
  bool fail_saves = false;

  void save(const std::u16string& path, const Key& key, const DatabaseStore& store) override {
    if (fail_saves) throw file::FileError(path, 28);
    ++saves;
    files[path] = {key, store};
  }
  void load(const std::u16string& path, const Key& key, DatabaseStore& store) override {
    auto it = files.find(path);
    if (it == files.end()) throw file::FileError(path, 2);
    if (it->second.key != key) throw WalletError(u"InvalidKey");
    store = it->second.store;
  }
};

class RecordingMonitor : public WalletDBMonitor {
 public:
  std::vector<int> notices;
  void on_db_changed(int what, WalletDB*) override { notices.push_back(what); }
};

/// A fresh in-memory wallet (built-in types and samples) with a monitor attached.
class WalletFixture : public ::testing::Test {
 protected:
  static constexpr std::int64_t kStartTime = 1'700'000'000;

  void SetUp() override {
    db->create(u"", u"");
    db->set_monitor(&monitor);
  }
  void TearDown() override { db->set_monitor(nullptr); }

  Ref<Record> add_record(std::int32_t type_id, std::u16string_view name,
                         std::vector<std::u16string> values = {}) {
    Ref<Record> record = db->new_record(type_id);
    record->set_name(name);
    for (std::size_t i = 0; i < values.size(); ++i) record->set_value(i, values[i]);
    record->commit();
    return record;
  }
  const std::string& line(Kind kind, std::int32_t id) { return db->object_line(kind, id); }

  tovr::test::FakeClock clock{kStartTime};
  MemoryFiles files;
  RecordingMonitor monitor;
  Ref<WalletDB> db = make_ref<WalletDB>(nullptr, &files);
};

}  // namespace tovr::wallet::test
