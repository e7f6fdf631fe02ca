// Convergence: several devices of one account edit their wallets at random (creates, edits,
// deletes, type changes, the same new entry on two devices, deleting a type still in use) and
// sync with the service in random order. Once every device has synced twice in a row, all hold the
// same entries under the same ids, nothing that was not deleted is lost, no identical new entry
// appears twice, every type reference resolves, and one more sync moves nothing.
//
// Seeded; TOVR_SIM_ROUNDS sets the number of scenarios (TOVR_SIM_SEED the first seed).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/text.h"
#include "session/sync_merge.h"
#include "session/sync_test_peers.h"
#include "support/fake_clock.h"
#include "wallet/builtins.h"
#include "wallet/object_line.h"
#include "wallet/store_lines.h"

namespace tovr::wallet::test {
namespace {

int env_number(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::atoi(text) : fallback;
}

class Simulation {
 public:
  Simulation(std::uint32_t seed, tovr::test::FakeClock& clock)
      : seed_(seed), rng_(seed), clock_(clock) {
    int count = 2 + static_cast<int>(rng_() % 3);
    for (int i = 0; i < count; ++i) devices_.push_back(std::make_unique<Device>());
  }

  void run(int steps) {
    for (int i = 0; i < steps; ++i) step();
  }

  // Every device syncs twice in a row, in random order within each round.
  void converge() {
    for (int round = 0; round < 2; ++round) {
      std::vector<std::size_t> order(devices_.size());
      for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
      std::shuffle(order.begin(), order.end(), rng_);
      for (std::size_t d : order) sync(*devices_[d]);
    }
  }

  void check() {
    SCOPED_TRACE("seed " + std::to_string(seed_));
    Device& first = *devices_.front();
    for (auto& device : devices_) {
      EXPECT_EQ(device->live(kTypes), first.live(kTypes));
      EXPECT_EQ(device->live(kRecords), first.live(kRecords));
      EXPECT_TRUE(device->db->store().list(kTypes, kPending).empty());
      EXPECT_TRUE(device->db->store().list(kRecords, kPending).empty());
    }
    DatabaseStore copy = service_.read_copy(first.db->key());
    EXPECT_EQ(live_entries(copy, kTypes), first.live(kTypes));
    EXPECT_EQ(live_entries(copy, kRecords), first.live(kRecords));

    // Nothing that was not deleted is lost.
    std::set<std::u16string> record_names, type_names;
    for (std::int32_t id : first.db->ids(kRecords))
      record_names.insert(first.db->get_record(id)->name());
    for (std::int32_t id : first.db->ids(kTypes)) type_names.insert(first.db->get_type(id)->name());
    for (const auto& name : created_records_) {
      if (deleted_records_.count(name)) continue;
      EXPECT_TRUE(record_names.count(name)) << to_system_utf8(name);
    }
    for (const auto& name : created_types_) {
      if (deleted_types_.count(name)) continue;
      EXPECT_TRUE(type_names.count(name)) << to_system_utf8(name);
    }

    // No identical entry twice (every change writes a text of its own, so only the same new
    // entry created on two devices could give two identical entries); every type reference
    // resolves.
    for (Kind kind : {kTypes, kRecords}) {
      std::set<std::string> contents;
      for (const auto& [id, line] : first.live(kind))
        EXPECT_TRUE(contents.insert(std::string(entry_content(line))).second) << line;
    }
    for (const auto& [id, line] : first.live(kRecords)) {
      std::int32_t type_id = record_type_id(line);
      EXPECT_TRUE(type_id == -1 || names_object(first.db->store(), kTypes, type_id)) << line;
    }

    // The bookkeeping agrees: one more sync of every device moves nothing.
    auto served = service_.bytes_served, taken = service_.bytes_taken;
    for (auto& device : devices_) {
      SyncOutcome outcome = sync(*device);
      EXPECT_EQ(outcome.changed, 0u);
    }
    EXPECT_EQ(service_.bytes_served, served);
    EXPECT_EQ(service_.bytes_taken, taken);
  }

  int operations() const { return operations_; }
  int syncs() const { return syncs_; }
  int merges() const { return merges_; }
  std::size_t device_count() const { return devices_.size(); }

 private:
  std::u16string token(char kind) {
    return widen(std::string(1, kind) + std::to_string(seed_) + "-" + std::to_string(++serial_));
  }
  std::size_t pick(std::size_t n) { return rng_() % n; }
  Device& any_device() { return *devices_[pick(devices_.size())]; }

  std::int32_t any_id(Device& d, Kind kind) {
    const auto& ids = d.db->ids(kind);
    return ids.empty() ? 0 : ids[pick(ids.size())];
  }
  // Types created for the account (not the shared built-in ones); only these are edited or
  // deleted, so that the records created on two devices keep a type both know.
  std::int32_t any_account_type(Device& d) {
    std::vector<std::int32_t> own;
    for (std::int32_t id : d.db->ids(kTypes))
      if (is_pending_id(id) || id > kSharedIdLimit) own.push_back(id);
    return own.empty() ? 0 : own[pick(own.size())];
  }
  std::int32_t any_type_or_none(Device& d) { return pick(8) == 0 ? -1 : any_id(d, kTypes); }

  SyncOutcome sync(Device& d) {
    ++syncs_;
    SyncOutcome outcome = server_sync(d, service_);
    merges_ += outcome.changed == (kLocalSideChanged | kRemoteSideChanged);
    return outcome;
  }

  void step() {
    clock_.set_utc(clock_.utc_seconds() + 1);
    Device& d = any_device();
    switch (pick(20)) {
      case 0:
      case 1:
      case 2:
      case 3: {  // a new record
        std::u16string name = token('r');
        d.add_record(any_type_or_none(d), name, token('n'));
        created_records_.insert(name);
        break;
      }
      case 4: {  // the same new record on two devices
        Device& other = any_device();
        if (&other == &d) return;
        std::u16string name = token('r'), notes = token('n');
        auto type = static_cast<std::int32_t>(1 + pick(kBuiltinTypeCount));
        d.add_record(type, name, notes);
        other.add_record(type, name, notes);
        created_records_.insert(name);
        break;
      }
      case 5:
      case 6:
      case 7: {  // an edit
        if (std::int32_t id = any_id(d, kRecords))
          d.edit_record(id, token('n'));
        else
          return;
        break;
      }
      case 8: {  // a deletion
        std::int32_t id = any_id(d, kRecords);
        if (!id) return;
        deleted_records_.insert(d.db->get_record(id)->name());
        d.delete_record(id);
        break;
      }
      case 9: {  // a record moves to another type
        std::int32_t id = any_id(d, kRecords);
        if (!id) return;
        d.set_record_type(id, any_type_or_none(d), token('n'));
        break;
      }
      case 10: {  // a new type
        std::u16string name = token('T');
        d.add_type(name, {u"Login", u"Secret"});
        created_types_.insert(name);
        break;
      }
      case 11: {  // the same new type on two devices
        Device& other = any_device();
        if (&other == &d) return;
        std::u16string name = token('T');
        d.add_type(name, {u"Code"});
        other.add_type(name, {u"Code"});
        created_types_.insert(name);
        break;
      }
      case 12: {  // a type's fields change, which rewrites its records
        std::int32_t id = any_account_type(d);
        if (!id) return;
        try {
          if (pick(2) == 0 && d.db->get_type(id)->fields().size() < 10)
            d.add_field(id, token('f'));
          else
            d.replace_first_field(id, token('f'));
        } catch (const WalletError& e) {
          // Two types created apart under one name both survive a sync; the second of them can
          // only be saved under another name.
          if (e.code() != u"TypeNameExists") throw;
          return;
        }
        break;
      }
      case 13: {  // a type is deleted, perhaps while records still use it
        std::int32_t id = any_account_type(d);
        if (!id) return;
        deleted_types_.insert(d.db->get_type(id)->name());
        d.delete_type(id);
        break;
      }
      default:
        sync(d);
        return;
    }
    ++operations_;
  }

  std::uint32_t seed_;
  std::mt19937 rng_;
  tovr::test::FakeClock& clock_;
  FakeService service_;
  std::vector<std::unique_ptr<Device>> devices_;
  std::set<std::u16string> created_records_, deleted_records_, created_types_, deleted_types_;
  int serial_ = 0;
  int operations_ = 0;
  int syncs_ = 0;
  int merges_ = 0;
};

TEST(SyncSimulation, DevicesConvergeWithoutLossOrDuplicates) {
  const int rounds = env_number("TOVR_SIM_ROUNDS", 40);
  const auto first_seed = static_cast<std::uint32_t>(env_number("TOVR_SIM_SEED", 1));
  tovr::test::FakeClock clock{1'700'000'000};
  int operations = 0, syncs = 0, merges = 0;
  std::size_t devices = 0;
  for (int i = 0; i < rounds; ++i) {
    Simulation simulation(first_seed + static_cast<std::uint32_t>(i), clock);
    simulation.run(80);
    simulation.converge();
    simulation.check();
    operations += simulation.operations();
    syncs += simulation.syncs();
    merges += simulation.merges();
    devices += simulation.device_count();
    if (HasFailure()) break;
  }
  std::printf("sync simulation: %d scenarios, %zu devices, %d operations, %d syncs (%d merges)\n",
              rounds, devices, operations, syncs, merges);
}

}  // namespace
}  // namespace tovr::wallet::test
