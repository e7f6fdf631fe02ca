// Syncs cut off where nobody can tell whether the peer stored: an "end" or its answer lost, a
// device's process ending before it stored or before it kept its bookkeeping, a device sync's
// answer to "end" never reaching the master. A new entry the peer may hold under an id takes that
// id locally (the claim kept with the wallet file), so that a later edit of it is met by id and
// never makes it appear twice.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text.h"
#include "support/fake_clock.h"
#include "sync/stream.h"
#include "sync/sync_faults.h"
#include "sync/sync_test_peers.h"
#include "wallet/record.h"

namespace tovr::sync::test {
namespace {

// A server sync's channel that loses "end" on its way to the service, or its answer.
class LosingEnd : public SyncChannel {
 public:
  LosingEnd(SyncChannel& inner, bool lose_answer) : inner_(inner), lose_answer_(lose_answer) {}
  JsonObject send_command(const JsonObject& command) override {
    if (command.get_text(u"command") != u"end") return inner_.send_command(command);
    if (!lose_answer_) throw LostMessage();
    inner_.send_command(command);
    throw LostMessage();
  }
  void report_ids(const JsonObject& report) override { inner_.report_ids(report); }
  void finish(std::u16string_view reason) override { inner_.finish(reason); }

 private:
  SyncChannel& inner_;
  bool lose_answer_;
};

// A device sync's master end whose answer to "end" never arrives (lost, or the master's process
// ended while it waited): the slave got "end" and stored.
class LosingEndAnswer : public SyncRelay {
 public:
  explicit LosingEndAnswer(SyncRelay& inner) : inner_(inner) {}
  void post(const JsonObject& message) override { inner_.post(message); }
  void post_final(const JsonObject& message) override { inner_.post_final(message); }
  JsonObject receive() override { return inner_.receive(); }
  JsonObject receive_final() override {
    inner_.receive_final();
    throw LostMessage();
  }
  void report_ids(const JsonObject& report) override { inner_.report_ids(report); }
  void finish(std::u16string_view reason) override { inner_.finish(reason); }

 private:
  SyncRelay& inner_;
};

class SyncFaults : public ::testing::Test {
 protected:
  void next_second() { clock.set_utc(clock.utc_seconds() + 1); }

  // The records named name on device, with their notes.
  static std::vector<std::u16string> notes_of(Device& device, std::u16string_view name) {
    std::vector<std::u16string> notes;
    for (std::int32_t id : device.db->ids(wallet::kRecords))
      if (device.db->get_record(id)->name() == name)
        notes.push_back(device.db->get_record(id)->notes());
    return notes;
  }

  // Every device syncs with the service twice; then each holds the record once, with the
  // notes of its last edit, under the same id, and nothing waits for an id.
  void expect_once_everywhere(std::vector<Device*> devices, std::u16string_view name,
                              std::u16string_view notes) {
    for (int round = 0; round < 2; ++round)
      for (Device* device : devices) server_sync(*device, service);
    for (Device* device : devices) {
      EXPECT_EQ(notes_of(*device, name), std::vector<std::u16string>{std::u16string(notes)});
      EXPECT_EQ(device->live(wallet::kRecords), devices.front()->live(wallet::kRecords));
      EXPECT_TRUE(device->db->store().list(wallet::kRecords, wallet::kPending).empty());
    }
    wallet::DatabaseStore copy = service.read_copy(devices.front()->db->key());
    EXPECT_EQ(live_entries(copy, wallet::kRecords), devices.front()->live(wallet::kRecords));
  }

  tovr::test::FakeClock clock{1'700'000'000};
  FakeService service;
};

TEST_F(SyncFaults, NewEntryEditedAfterAServerSyncWasCutOffAppearsOnce) {
  // Where the first sync of a new record stops, and whether the service stored it.
  struct Case {
    const char* name;
    enum { kLoseEnd, kLoseEndAnswer, kStopAtCall, kStopAtSave } fault;
    const char* call;  // kStopAtCall: the call before which the process ends
    int save;          // kStopAtSave: the save (counted from 1) after which it ends
    bool stored;       // the service holds the record afterwards
  };
  const Case cases[] = {
      {"end lost on its way", Case::kLoseEnd, "", 0, false},
      {"answer to end lost", Case::kLoseEndAnswer, "", 0, true},
      {"stopped once the claim was saved", Case::kStopAtSave, "", 1, false},
      {"stopped before storing", Case::kStopAtCall, "put_database", 0, true},
      {"stopped once stored, before the bookkeeping", Case::kStopAtSave, "", 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service = FakeService();
    Device a, b;
    next_second();
    a.add_record(1, u"Bank", u"first");
    a.db->save();

    FakeServerSync service_end(service);
    LosingEnd losing(service_end, c.fault == Case::kLoseEndAnswer);
    const bool lose = c.fault == Case::kLoseEnd || c.fault == Case::kLoseEndAnswer;
    int saves = 0;
    a.calls.before = [&](std::u16string_view call) {
      if (c.fault == Case::kStopAtCall && call == widen(c.call)) throw DeviceStopped();
    };
    a.files.after_save = [&] {
      if (c.fault == Case::kStopAtSave && ++saves == c.save) throw DeviceStopped();
    };
    SyncMasterParams params;
    params.pid_type = service.pid_type;
    params.pid_record = service.pid_record;
    SyncControl control;
    SyncMaster master(lose ? static_cast<SyncChannel&>(losing) : service_end, a.calls, params,
                      control);
    EXPECT_ANY_THROW(master.run());
    a.calls.before = nullptr;
    a.files.after_save = nullptr;
    if (!lose) a.restart();
    EXPECT_EQ(service.copies_stored, c.stored ? 1 : 0);

    // The user edits the record, and every device syncs.
    next_second();
    a.edit_record(a.find_record(u"Bank"), u"edited");
    expect_once_everywhere({&a, &b}, u"Bank", u"edited");
  }
}

TEST_F(SyncFaults, DeviceSyncWhoseEndAnswerNeverCameDuplicatesNothing) {
  // The slave stores the master's new record under the id the master claimed; the master never
  // hears of it. Whether or not the master's process survives, and with or without a later edit,
  // the record ends up once everywhere. A slave that stored but could not save sends no error
  // message (which the master would take for a refusal) and keeps the content.
  struct Case {
    const char* name;
    bool restart_master;
    bool edit;
    bool slave_save_fails;
  } cases[] = {{"answer lost", false, false, false},
               {"answer lost, then an edit", false, true, false},
               {"master stopped while it waited, then an edit", true, true, false},
               {"slave stored but could not save, then an edit", false, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service = FakeService();
    Device master, slave;
    next_second();
    master.add_record(1, u"Card", u"first");
    master.db->save();

    SyncControl master_control, slave_control;
    SyncSlave slave_side(slave.calls, slave_control);
    StepRelay relay(slave_side, service);
    LosingEndAnswer losing(relay.master_end());
    RelayChannel channel(losing);
    SyncMasterParams params;
    params.with_server = false;
    params.pid_type = service.pid_type;
    params.pid_record = service.pid_record;
    SyncMaster run(channel, master.calls, params, master_control);
    slave.files.fail_saves = c.slave_save_fails;
    EXPECT_ANY_THROW(run.run());
    slave.files.fail_saves = false;
    EXPECT_EQ(slave_side.state(), -1);
    EXPECT_EQ(error_code_of(relay.slave_error), c.slave_save_fails ? u"FileError" : u"");
    EXPECT_TRUE(relay.to_master_log.empty() || !relay.to_master_log.back().has(u"rem_res_code"));
    EXPECT_EQ(notes_of(slave, u"Card"), std::vector<std::u16string>{u"first"});
    if (c.restart_master) master.restart();

    std::u16string notes = u"first";
    if (c.edit) {
      next_second();
      notes = u"edited";
      master.edit_record(master.find_record(u"Card"), notes);
    }
    expect_once_everywhere({&slave, &master}, u"Card", notes);
  }
}

TEST_F(SyncFaults, ClaimIsKeptWithTheWalletFileAndNeverSentToAPeer) {
  Device a;
  next_second();
  const std::int32_t pending = a.add_record(1, u"Mail", u"x");
  IdMapping claim;
  claim.of(wallet::kRecords) = {0x50};
  a.database.record_claimed_ids(claim);  // saved at once

  // What a peer would receive carries no claim, and its reader ignores one.
  SyncSnapshot snapshot;
  snapshot.store = a.db->store();
  ASSERT_TRUE(snapshot.store.has_claimed_ids());
  SyncSnapshot received;
  decode_from_peer(a.database, encode_for_peer(a.database, snapshot.store), received);
  EXPECT_FALSE(received.store.has_claimed_ids());

  // The process ends; the claim comes back with the file and gives the entry its id.
  a.restart();
  EXPECT_TRUE(a.db->store().has_claimed_ids());
  a.database.settle_claimed_ids();
  EXPECT_FALSE(a.db->store().has_claimed_ids());
  EXPECT_EQ(a.find_record(u"Mail"), 0x50);
  EXPECT_NE(pending, 0x50);
  EXPECT_TRUE(a.db->is_dirty());
}

}  // namespace
}  // namespace tovr::sync::test
