// Convergence: several devices of one account edit their wallets at random (creates, edits,
// deletes, type changes, the same new entry on two devices, deleting a type still in use) and
// sync with the service and with each other in random order, some of them editing while a sync
// runs (at a random command or call). Once every device has synced with the service twice in a
// row, all hold the same entries under the same ids, nothing that was not deleted is lost, no
// identical new entry appears twice, every type reference resolves, the newest change of every
// record wins, and one more sync moves nothing.
//
// With faults, most syncs meet one: a request or its answer lost, a device's process ending at
// any step (it starts again from its saved wallet file and bookkeeping), the service restarting
// (its open syncs are gone), or another sync run in the middle. Every change a device makes is
// saved at once there, so that none may be lost; only the same new entry created on two devices
// may then end up twice (each may get its id in a different sync).
//
// Seeded; TOVR_SIM_ROUNDS sets the number of scenarios of each kind (TOVR_SIM_SEED the first
// seed).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/text.h"
#include "support/fake_clock.h"
#include "sync/errors.h"
#include "sync/merge.h"
#include "sync/sync_faults.h"
#include "sync/sync_test_peers.h"
#include "wallet/builtins.h"
#include "wallet/object_line.h"
#include "wallet/store_lines.h"

namespace tovr::sync::test {
namespace {

int env_number(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::atoi(text) : fallback;
}

struct Mode {
  const char* name;
  bool device_syncs;    // devices also sync with each other through the relay
  bool edit_during;     // some syncs see an edit of their device while they run
  bool faults = false;  // most syncs meet a fault (sync_faults.h)
};

struct Totals {
  int scenarios = 0, devices = 0, operations = 0, syncs = 0, device_syncs = 0, merges = 0;
  int edits_during = 0;
  int faults = 0, restarts = 0;
};

class Simulation {
 public:
  Simulation(std::uint32_t seed, tovr::test::FakeClock& clock, Mode mode, Totals& totals)
      : seed_(seed), rng_(seed), clock_(clock), mode_(mode), totals_(totals) {
    int count = 2 + static_cast<int>(rng_() % 3);
    for (int i = 0; i < count; ++i) devices_.push_back(std::make_unique<Device>());
    totals_.devices += count;
    ++totals_.scenarios;
  }

  void run(int steps) {
    for (int i = 0; i < steps; ++i) step();
  }

  // Every device syncs with the service twice in a row, in random order within each round.
  void converge() {
    for (int round = 0; round < 2; ++round) {
      std::vector<std::size_t> order(devices_.size());
      for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
      std::shuffle(order.begin(), order.end(), rng_);
      for (std::size_t d : order) sync(*devices_[d], false);
    }
  }

  void check() {
    SCOPED_TRACE("seed " + std::to_string(seed_));
    Device& first = *devices_.front();
    for (auto& device : devices_) {
      EXPECT_EQ(device->live(wallet::kTypes), first.live(wallet::kTypes));
      EXPECT_EQ(device->live(wallet::kRecords), first.live(wallet::kRecords));
      EXPECT_TRUE(device->db->store().list(wallet::kTypes, wallet::kPending).empty());
      EXPECT_TRUE(device->db->store().list(wallet::kRecords, wallet::kPending).empty());
    }
    wallet::DatabaseStore copy = service_.read_copy(first.db->key());
    EXPECT_EQ(live_entries(copy, wallet::kTypes), first.live(wallet::kTypes));
    EXPECT_EQ(live_entries(copy, wallet::kRecords), first.live(wallet::kRecords));

    // Nothing that was not deleted is lost.
    std::map<std::u16string, std::vector<std::u16string>> records;  // name -> notes
    std::set<std::u16string> type_names;
    for (std::int32_t id : first.db->ids(wallet::kRecords)) {
      wallet::Ref<wallet::Record> record = first.db->get_record(id);
      records[record->name()].push_back(record->notes());
    }
    for (std::int32_t id : first.db->ids(wallet::kTypes))
      type_names.insert(first.db->get_type(id)->name());
    for (const auto& name : created_records_) {
      if (deleted_records_.count(name)) continue;
      EXPECT_TRUE(records.count(name)) << "lost " << to_system_utf8(name);
    }
    for (const auto& name : created_types_) {
      if (deleted_types_.count(name)) continue;
      EXPECT_TRUE(type_names.count(name)) << "lost " << to_system_utf8(name);
    }

    // The newest change of every record wins: a record whose last change deleted it is gone, any
    // other holds the notes of its last change, once. Records created on two devices at once are
    // left out: an edit on one of them before they meet makes them two records.
    for (const auto& [name, latest] : latest_) {
      if (twins_.count(name)) continue;
      auto found = records.find(name);
      if (latest.deleted) {
        EXPECT_TRUE(found == records.end()) << "deleted record back: " << to_system_utf8(name);
      } else if (found == records.end()) {
        ADD_FAILURE() << "lost " << to_system_utf8(name);
      } else {
        EXPECT_EQ(found->second, std::vector<std::u16string>{latest.notes})
            << "not the newest change: " << to_system_utf8(name);
      }
    }

    // No identical entry twice (every change writes a text of its own, so only the same new
    // entry created on two devices could give two identical entries); every type reference
    // resolves. Two such entries that each got an id in a different sync, one through the
    // service and one in a device sync, or one in a sync whose end went unanswered), never meet
    // as new entries and both stay: a known limit, so with device syncs or faults they are not
    // counted.
    for (wallet::Kind kind : {wallet::kTypes, wallet::kRecords}) {
      std::set<std::string> contents;
      for (const auto& [id, line] : first.live(kind)) {
        const std::u16string name = kind == wallet::kTypes ? first.db->get_type(id)->name()
                                                           : first.db->get_record(id)->name();
        if ((mode_.device_syncs || mode_.faults) && twins_.count(name)) continue;
        EXPECT_TRUE(contents.insert(std::string(entry_content(line))).second) << line;
      }
    }
    for (const auto& [id, line] : first.live(wallet::kRecords)) {
      std::int32_t type_id = wallet::record_type_id(line);
      EXPECT_TRUE(type_id == -1 || wallet::names_object(first.db->store(), wallet::kTypes, type_id))
          << line;
    }

    // The bookkeeping agrees: one more sync of every device moves nothing.
    auto served = service_.bytes_served, taken = service_.bytes_taken;
    for (auto& device : devices_) {
      SyncOutcome outcome = sync(*device, false);
      EXPECT_EQ(outcome.changed, 0u);
    }
    EXPECT_EQ(service_.bytes_served, served);
    EXPECT_EQ(service_.bytes_taken, taken);
  }

 private:
  struct Latest {
    bool deleted = false;
    std::u16string notes;
  };

  std::u16string token(char kind) {
    return widen(std::string(1, kind) + std::to_string(seed_) + "-" + std::to_string(++serial_));
  }
  std::size_t pick(std::size_t n) { return rng_() % n; }
  Device& any_device() { return *devices_[pick(devices_.size())]; }
  std::uint32_t now() const { return static_cast<std::uint32_t>(clock_.utc_seconds()); }

  std::int32_t any_id(Device& d, wallet::Kind kind) {
    const auto& ids = d.db->ids(kind);
    return ids.empty() ? 0 : ids[pick(ids.size())];
  }
  // Types created for the account (not the shared built-in ones); only these are edited or
  // deleted, so that the records created on two devices keep a type both know.
  std::int32_t any_account_type(Device& d) {
    std::vector<std::int32_t> own;
    for (std::int32_t id : d.db->ids(wallet::kTypes))
      if (wallet::is_pending_id(id) || id > wallet::kSharedIdLimit) own.push_back(id);
    return own.empty() ? 0 : own[pick(own.size())];
  }
  std::int32_t any_type_or_none(Device& d) { return pick(8) == 0 ? -1 : any_id(d, wallet::kTypes); }

  // An operation at the time of the hook: (for a sync that edits while it runs) one operation
  // on the device at the chosen moment.
  struct Interruption {
    bool armed = false;
    int countdown = 0;
  };
  Interruption maybe_interrupt() {
    Interruption at;
    at.armed = mode_.edit_during && pick(3) == 0;
    at.countdown = static_cast<int>(pick(8));
    return at;
  }
  void fire(Interruption& at, Device& device) {
    if (stopped_.count(&device) || !at.armed || at.countdown-- != 0) return;
    at.armed = false;
    ++totals_.edits_during;
    operate(device);
  }

  SyncOutcome sync(Device& d, bool may_interrupt) {
    ++totals_.syncs;
    Interruption at = may_interrupt ? maybe_interrupt() : Interruption{};
    service_.before_command = [&](const JsonObject&) { fire(at, d); };
    d.calls.before = [&](std::u16string_view) { fire(at, d); };
    SyncOutcome outcome;
    if (mode_.faults && may_interrupt) {
      outcome = faulted_server_sync(d);
    } else {
      try {
        outcome = server_sync(d, service_);
      } catch (const wallet::WalletError& e) {
        // An edit while the sync ran: the sync gives way to it.
        if (e.code() != u"DatabaseModified") throw;
      }
    }
    service_.before_command = nullptr;
    d.calls.before = nullptr;
    totals_.merges += outcome.changed == (kLocalSideChanged | kRemoteSideChanged);
    return outcome;
  }

  void device_sync_of(Device& master, Device& slave) {
    ++totals_.device_syncs;
    Interruption at = maybe_interrupt();
    Device& edited = pick(2) ? master : slave;
    edited.calls.before = [&](std::u16string_view) { fire(at, edited); };
    DeviceSync run;
    const int faults_before = totals_.faults;
    if (mode_.faults)
      run = faulted_device_sync(master, slave, [&] { fire(at, edited); });
    else
      run = device_sync(master, slave, service_, [&](JsonObject&) { fire(at, edited); });
    edited.calls.before = nullptr;
    if (totals_.faults != faults_before) return;  // a fault may end either side in any way
    // An edit on either device ends both sides; the slave learns of the master's cancel.
    for (const auto& error : {run.master_error, run.slave_error}) {
      std::u16string code = error_code_of(error);
      if (!code.empty() && code != u"DatabaseModified" && code != u"SyncRemoteError" &&
          code != u"OperationCanceled")
        ADD_FAILURE() << "device sync: " << to_system_utf8(code);
    }
  }

  // ---- Faults

  StepFn step_fn() {
    return [this](Device& who, Step step) { on_step(who, step); };
  }

  // One fault for the next sync in two of three; its countdown counts the steps where it fits.
  void plan_fault() {
    plan_.clear();
    if (pick(3) == 0) return;
    const auto fault = static_cast<Fault>(pick(kFaultKinds));
    const bool at_requests = fault == Fault::kLoseRequest || fault == Fault::kLoseAnswer ||
                             fault == Fault::kRestartService;
    plan_.plan(fault, static_cast<int>(pick(at_requests ? 12 : 40)));
  }

  void on_step(Device& who, Step step) {
    if (stopped_.count(&who)) throw DeviceStopped();  // a process that ended does nothing more
    std::optional<Fault> fault = plan_.at(step);
    if (!fault) return;
    ++totals_.faults;
    switch (*fault) {
      case Fault::kLoseRequest:
      case Fault::kLoseAnswer:
        throw LostMessage();
      case Fault::kStopDevice:
        stopped_.insert(&who);
        throw DeviceStopped();
      case Fault::kRestartService:
        service_.restart();
        return;
      case Fault::kInterleave:
        interleave();
        return;
    }
  }

  // A sync of devices the faulted sync does not involve, run to its end in the middle of it:
  // a server sync, or a device sync between two of them.
  void interleave() {
    std::vector<Device*> free;
    for (auto& device : devices_)
      if (!busy_.count(device.get())) free.push_back(device.get());
    if (free.empty()) return;
    std::shuffle(free.begin(), free.end(), rng_);
    auto hook = std::exchange(service_.before_command, nullptr);
    if (mode_.device_syncs && free.size() >= 2 && pick(2) == 0) {
      ++totals_.device_syncs;
      DeviceSync run = device_sync(*free[0], *free[1], service_);
      EXPECT_FALSE(run.master_error) << to_system_utf8(error_code_of(run.master_error));
      EXPECT_FALSE(run.slave_error) << to_system_utf8(error_code_of(run.slave_error));
    } else {
      ++totals_.syncs;
      server_sync(*free[0], service_);
    }
    service_.before_command = std::move(hook);
  }

  // The devices of a faulted sync: every save of their wallet files is a step.
  void begin_faulted(std::initializer_list<Device*> devices) {
    plan_fault();
    for (Device* device : devices) {
      busy_.insert(device);
      device->files.before_save = [this, device] { on_step(*device, Step::kSave); };
      device->files.after_save = [this, device] { on_step(*device, Step::kSaved); };
    }
  }

  // Devices whose process ended start again from what they saved.
  void end_faulted() {
    plan_.clear();
    for (Device* device : busy_) device->files.before_save = device->files.after_save = nullptr;
    for (Device* device : stopped_) {
      device->restart();
      ++totals_.restarts;
    }
    stopped_.clear();
    busy_.clear();
  }

  SyncOutcome faulted_server_sync(Device& d) {
    begin_faulted({&d});
    const int faults_before = totals_.faults;
    FakeServerSync service_end(service_);
    FaultChannel channel(service_end, d, step_fn());
    FaultCalls calls(d.calls, d, step_fn());
    SyncMasterParams params;
    params.dbv_syncl = d.versions.dbv_syncl;
    params.dbv_syncs = d.versions.dbv_syncs;
    params.pid_type = service_.pid_type;
    params.pid_record = service_.pid_record;
    SyncControl control;
    SyncMaster master(channel, calls, params, control);
    try {
      run_sync_side(true, [&] { master.run(); });
    } catch (...) {
      // Without a fault only an edit while the sync ran may end it.
      const std::u16string code = error_code_of(std::current_exception());
      if (totals_.faults == faults_before && code != u"DatabaseModified")
        ADD_FAILURE() << "server sync without a fault: " << to_system_utf8(code);
    }
    end_faulted();
    return master.outcome();
  }

  DeviceSync faulted_device_sync(Device& master_device, Device& slave_device,
                                 std::function<void()> on_message) {
    begin_faulted({&master_device, &slave_device});
    FaultCalls slave_calls(slave_device.calls, slave_device, step_fn());
    SyncControl slave_control, master_control;
    SyncSlave slave(slave_calls, slave_control);
    FaultRelay relay(service_, slave, master_device, slave_device, step_fn());
    relay.on_message = std::move(on_message);
    RelayChannel channel(relay.master_end());
    FaultCalls master_calls(master_device.calls, master_device, step_fn());
    SyncMasterParams params;
    params.with_server = false;
    params.pid_type = service_.pid_type;
    params.pid_record = service_.pid_record;
    SyncMaster master(channel, master_calls, params, master_control);
    DeviceSync run;
    try {
      run_sync_side(false, [&] { master.run(); });
    } catch (...) {
      run.master_error = std::current_exception();
    }
    relay.drain_slave();  // a slave whose master went away waits in vain and gives up
    run.slave_error = relay.slave_error;
    run.outcome = master.outcome();
    end_faulted();
    return run;
  }

  // A change the user made is saved at once (not through the faulted saves of a sync): with
  // faults, no change a device made may be lost.
  void save_change(Device& d) {
    auto before = std::exchange(d.files.before_save, nullptr);
    auto after = std::exchange(d.files.after_save, nullptr);
    d.db->save();
    d.files.before_save = std::move(before);
    d.files.after_save = std::move(after);
  }

  // The newest change of every record this operation touched on d (its stamp is now): records
  // rewritten by a type change count as well.
  void note_changes(Device& d) {
    for (std::int32_t id : d.db->ids(wallet::kRecords)) {
      if (entry_stamp(d.db->object_line(wallet::kRecords, id)) != now()) continue;
      wallet::Ref<wallet::Record> record = d.db->get_record(id);
      latest_[record->name()] = {false, record->notes()};
    }
  }

  void step() {
    Device& d = any_device();
    std::size_t r = pick(20);
    if (r < 14) {
      operate(d);
    } else if (r < 18 || !mode_.device_syncs) {
      sync(d, true);
    } else {
      Device& other = any_device();
      if (&other != &d) device_sync_of(d, other);
    }
  }

  void operate(Device& d) {
    clock_.set_utc(clock_.utc_seconds() + 1);
    switch (pick(14)) {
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
        auto type = static_cast<std::int32_t>(1 + pick(wallet::kBuiltinTypeCount));
        d.add_record(type, name, notes);
        other.add_record(type, name, notes);
        created_records_.insert(name);
        twins_.insert(name);
        break;
      }
      case 5:
      case 6:
      case 7: {  // an edit
        std::int32_t id = any_id(d, wallet::kRecords);
        if (!id) return;
        d.edit_record(id, token('n'));
        break;
      }
      case 8: {  // a deletion
        std::int32_t id = any_id(d, wallet::kRecords);
        if (!id) return;
        std::u16string name = d.db->get_record(id)->name();
        d.delete_record(id);
        deleted_records_.insert(name);
        latest_[name] = {true, {}};
        break;
      }
      case 9: {  // a record moves to another type
        std::int32_t id = any_id(d, wallet::kRecords);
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
        twins_.insert(name);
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
        } catch (const wallet::WalletError& e) {
          // Two types created apart under one name both survive a sync; the second of them can
          // only be saved under another name.
          if (e.code() != u"TypeNameExists") throw;
          return;
        }
        break;
      }
      default: {  // a type is deleted, perhaps while records still use it
        std::int32_t id = any_account_type(d);
        if (!id) return;
        deleted_types_.insert(d.db->get_type(id)->name());
        d.delete_type(id);
        break;
      }
    }
    note_changes(d);
    if (mode_.faults) save_change(d);
    ++totals_.operations;
  }

  std::uint32_t seed_;
  std::mt19937 rng_;
  tovr::test::FakeClock& clock_;
  Mode mode_;
  Totals& totals_;
  FakeService service_;
  std::vector<std::unique_ptr<Device>> devices_;
  std::set<std::u16string> created_records_, deleted_records_, created_types_, deleted_types_;
  std::set<std::u16string> twins_;  // names of entries created on two devices at once
  std::map<std::u16string, Latest> latest_;
  int serial_ = 0;
  // Faults: the one planned for the running sync, the devices it involves and those whose
  // process ended in it.
  FaultPlan plan_;
  std::set<Device*> busy_, stopped_;
};

void PrintTo(const Mode& mode, std::ostream* os) { *os << mode.name; }

class SyncSimulation : public ::testing::TestWithParam<Mode> {};

TEST_P(SyncSimulation, DevicesConvergeWithoutLossOrDuplicatesAndTheNewestChangeWins) {
  const Mode mode = GetParam();
  const int rounds = env_number("TOVR_SIM_ROUNDS", 20);
  const auto first_seed = static_cast<std::uint32_t>(env_number("TOVR_SIM_SEED", 1));
  tovr::test::FakeClock clock{1'700'000'000};
  Totals totals;
  for (int i = 0; i < rounds; ++i) {
    Simulation simulation(first_seed + static_cast<std::uint32_t>(i), clock, mode, totals);
    simulation.run(80);
    simulation.converge();
    simulation.check();
    if (HasFailure()) break;
  }
  std::printf(
      "sync simulation (%s): %d scenarios, %d devices, %d operations (%d during a sync), %d "
      "server syncs (%d merges), %d device syncs, %d faults injected (%d device restarts)\n",
      mode.name, totals.scenarios, totals.devices, totals.operations, totals.edits_during,
      totals.syncs, totals.merges, totals.device_syncs, totals.faults, totals.restarts);
}

INSTANTIATE_TEST_SUITE_P(
    Sync, SyncSimulation,
    ::testing::Values(Mode{"server", false, false}, Mode{"server, edits during syncs", false, true},
                      Mode{"server and devices", true, false},
                      Mode{"server and devices, edits during syncs", true, true},
                      Mode{"server, faults", false, true, true},
                      Mode{"server and devices, faults", true, true, true}),
    [](const auto& test_case) {
      return std::string(test_case.param.device_syncs ? "ServerAndDevices" : "Server") +
             (test_case.param.faults        ? "Faults"
              : test_case.param.edit_during ? "EditsDuringSyncs"
                                            : "");
    });

}  // namespace
}  // namespace tovr::sync::test
