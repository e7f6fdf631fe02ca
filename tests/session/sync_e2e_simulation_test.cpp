// Convergence through the real service: a few devices of one account (sessions in this process)
// make random creates, edits, deletes and type changes and sync with the account's copy in random
// order. Once every device has synced twice in a row, all hold the same entries under the same
// ids, nothing that was not deleted is lost, no identical new entry appears twice, every type
// reference resolves, and one more sync moves no data.
//
// Seeded: TOVR_SIM_SEED sets the seed, TOVR_E2E_SIM_OPERATIONS the number of steps.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>

#include "core/text.h"
#include "sync/merge.h"
#include "sync_e2e_support.h"
#include "wallet/builtins.h"
#include "wallet/object_line.h"
#include "wallet/store_lines.h"

namespace tovr::wallet::test {
namespace {

using ConvergenceE2E = SyncE2E;

int env_number(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::atoi(text) : fallback;
}

TEST_F(ConvergenceE2E, DevicesConvergeThroughTheService) {
  const auto seed = static_cast<std::uint32_t>(env_number("TOVR_SIM_SEED", 1));
  const int steps = env_number("TOVR_E2E_SIM_OPERATIONS", 60);
  std::mt19937 rng(seed);
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  SCOPED_TRACE("seed " + std::to_string(seed));

  std::vector<SyncDevice*> devices;
  for (int i = 0; i < 3; ++i) {
    devices.push_back(&add_device());
    ASSERT_NO_FATAL_FAILURE(i == 0 ? sign_up(*devices.back()) : sign_in(*devices.back()));
  }
  int serial = 0, operations = 0, syncs = 0;
  std::set<std::u16string> created_records, deleted_records, created_types, deleted_types;
  auto token = [&](char kind) {
    return widen(std::string(1, kind) + std::to_string(seed) + "-" + std::to_string(++serial));
  };
  auto any_id = [&](SyncDevice& d, Kind kind) -> std::int32_t {
    const auto& ids = d.db().ids(kind);
    return ids.empty() ? 0 : ids[pick(ids.size())];
  };
  // Only the account's own types are deleted, so that records made on two devices keep a type
  // both know.
  auto any_account_type = [&](SyncDevice& d) -> std::int32_t {
    std::vector<std::int32_t> own;
    for (std::int32_t id : d.db().ids(kTypes))
      if (is_pending_id(id) || id > kSharedIdLimit) own.push_back(id);
    return own.empty() ? 0 : own[pick(own.size())];
  };
  auto sync = [&](SyncDevice& d) {
    ++syncs;
    const int end = d.sync();
    EXPECT_EQ(end, status::kFinished) << d.error_text();
    return end == status::kFinished;
  };

  for (int step = 0; step < steps && !HasFailure(); ++step) {
    SyncDevice& d = *devices[pick(devices.size())];
    SyncDevice& other = *devices[pick(devices.size())];
    switch (pick(16)) {
      case 0:
      case 1:
      case 2: {
        const std::u16string name = token('r');
        d.wallet().add_record(pick(6) == 0 ? -1 : any_id(d, kTypes), name, token('n'));
        created_records.insert(name);
        break;
      }
      case 3: {  // the same new record on two devices
        if (&other == &d) continue;
        const std::u16string name = token('r'), notes = token('n');
        const auto type = static_cast<std::int32_t>(1 + pick(kBuiltinTypeCount));
        d.wallet().add_record(type, name, notes);
        other.wallet().add_record(type, name, notes);
        created_records.insert(name);
        break;
      }
      case 4:
      case 5: {
        const std::int32_t id = any_id(d, kRecords);
        if (!id) continue;
        d.wallet().edit_record(id, token('n'));
        break;
      }
      case 6: {
        const std::int32_t id = any_id(d, kRecords);
        if (!id) continue;
        deleted_records.insert(d.db().get_record(id)->name());
        d.wallet().delete_record(id);
        break;
      }
      case 7: {  // a record moves to another type
        const std::int32_t id = any_id(d, kRecords);
        if (!id) continue;
        d.wallet().set_record_type(id, any_id(d, kTypes), token('n'));
        break;
      }
      case 8: {
        const std::u16string name = token('T');
        d.wallet().add_type(name, {u"Login", u"Secret"});
        created_types.insert(name);
        break;
      }
      case 9: {  // the same new type on two devices
        if (&other == &d) continue;
        const std::u16string name = token('T');
        d.wallet().add_type(name, {u"Code"});
        other.wallet().add_type(name, {u"Code"});
        created_types.insert(name);
        break;
      }
      case 10: {  // a type is deleted, perhaps while records still use it
        const std::int32_t id = any_account_type(d);
        if (!id) continue;
        deleted_types.insert(d.db().get_type(id)->name());
        d.wallet().delete_type(id);
        break;
      }
      default:
        sync(d);
        continue;
    }
    ++operations;
  }

  // Every device syncs twice in a row, in random order within each round.
  for (int round = 0; round < 2 && !HasFailure(); ++round) {
    std::vector<SyncDevice*> order = devices;
    std::shuffle(order.begin(), order.end(), rng);
    for (SyncDevice* d : order) sync(*d);
  }
  ASSERT_FALSE(HasFailure());

  SyncDevice& first = *devices.front();
  for (SyncDevice* d : devices) {
    EXPECT_EQ(d->wallet().live(kTypes), first.wallet().live(kTypes));
    EXPECT_EQ(d->wallet().live(kRecords), first.wallet().live(kRecords));
    EXPECT_TRUE(d->db().store().list(kTypes, kPending).empty());
    EXPECT_TRUE(d->db().store().list(kRecords, kPending).empty());
  }
  const auto records = record_names(first.db());
  std::set<std::u16string> types;
  for (std::int32_t id : first.db().ids(kTypes)) types.insert(first.db().get_type(id)->name());
  for (const auto& name : created_records)
    EXPECT_TRUE(deleted_records.count(name) || records.count(name)) << to_system_utf8(name);
  for (const auto& name : created_types)
    EXPECT_TRUE(deleted_types.count(name) || types.count(name)) << to_system_utf8(name);
  // Every change writes a text of its own, so only the same new entry made on two devices could
  // give two identical entries.
  for (Kind kind : {kTypes, kRecords}) {
    std::set<std::string> contents;
    for (const auto& [id, line] : first.wallet().live(kind))
      EXPECT_TRUE(contents.insert(std::string(sync::entry_content(line))).second) << line;
  }
  for (const auto& [id, line] : first.wallet().live(kRecords)) {
    const std::int32_t type_id = record_type_id(line);
    EXPECT_TRUE(type_id == -1 || names_object(first.db().store(), kTypes, type_id)) << line;
  }

  // The bookkeeping agrees: one more sync of every device moves nothing.
  for (SyncDevice* d : devices) {
    const std::size_t from = d->statuses.size();
    const std::uint32_t version = d->db().store().version;
    ASSERT_TRUE(sync(*d));
    EXPECT_FALSE(d->moved_data_since(from));
    EXPECT_EQ(d->db().store().version, version);
    EXPECT_EQ(d->sync_needed_flags(), 0u);
  }
  std::printf("sync through the service: seed %u, %zu devices, %d operations, %d syncs\n", seed,
              devices.size(), operations, syncs);
}

}  // namespace
}  // namespace tovr::wallet::test
