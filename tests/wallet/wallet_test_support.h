#pragma once
// Shared pieces of the wallet database tests: database files kept in memory, a monitor that
// records its notices, and a fixture with a fresh in-memory wallet on a fake clock.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/errors.h"
#include "support/fake_clock.h"
#include "support/memory_files.h"
#include "wallet/database_files.h"
#include "wallet/wallet_db.h"

namespace tovr::wallet::test {

using tovr::test::MemoryFiles;

class RecordingMonitor : public WalletDBMonitor {
 public:
  std::vector<unsigned> notices;
  void on_db_changed(unsigned changes, WalletDB*) override { notices.push_back(changes); }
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
