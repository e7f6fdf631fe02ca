// Device-to-device sync end to end: two sessions of one account pair through tovrin-service and
// sync through its relay, one as master, the other as slave.
#include <gtest/gtest.h>

#include <exception>
#include <thread>

#include "core/text.h"
#include "service/service_error.h"
#include "sync_e2e_support.h"
#include "wallet/store_lines.h"

namespace tovr::wallet::test {
namespace {

using DeviceSyncE2E = SyncE2E;

// Passed to add_device as the device's processor figure; the device given the larger value takes
// the master role, so `pair()` always makes `a_` the master.
constexpr std::uint32_t kFastCpu = 300'000;  // master
constexpr std::uint32_t kSlowCpu = 100'000;  // slave

// Linear search for an exact match among the progress texts; a text that only contains `text` as a
// substring does not count.
bool contains(const std::vector<std::u16string>& texts, std::u16string_view text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// Both pointers stay null until a test calls `pair()`, and they point at devices that `add_device`
// returned.
class TwoDevices : public SyncE2E {
 protected:
  // a is the master (the faster processor), b the slave; both signed in to the account.
  void pair(std::u16string_view b_password = u"master", bool b_empty = false,
            std::u16string_view a_password = u"master") {
    // `a` signs up and creates the account, so it must come before `b` signs in to the same
    // account. An `ASSERT` failing inside this void helper only leaves `pair()`, which is why
    // every caller wraps `pair()` in `ASSERT_NO_FATAL_FAILURE` as well.
    a_ = &add_device(kFastCpu, a_password);
    ASSERT_NO_FATAL_FAILURE(sign_up(*a_));
    b_ = &add_device(kSlowCpu, b_password, b_empty);
    ASSERT_NO_FATAL_FAILURE(sign_in(*b_));
  }
  SyncDevice* a_ = nullptr;
  SyncDevice* b_ = nullptr;
};

TEST_F(TwoDevices, EmptySlaveOnlyReceives) {
  ASSERT_NO_FATAL_FAILURE(pair(u"master", true));
  SyncDevice& a = *a_;
  SyncDevice& b = *b_;
  // The record under type 1 and the new type with its record are all pending locally until a sync
  // gives them ids.
  a.wallet().add_record(1, u"new on a");
  const std::int32_t type = a.wallet().add_type(u"Type of a", {u"Code"});
  a.wallet().add_record(type, u"typed on a");
  // Kept so the test can show that the device sync left the server-sync values untouched.
  const std::int32_t syncl = a.dbv_syncl(), syncs = a.dbv_syncs();

  // Status counts taken before the sync, so `progress_since` returns only the texts this sync
  // produced.
  const std::size_t from_a = a.statuses.size(), from_b = b.statuses.size();
  // `device_sync` yields the end status of the master first and the slave second; on a mismatch
  // both error texts are printed.
  ASSERT_EQ(device_sync(a, b), std::make_pair(status::kFinished, status::kFinished))
      << a.error_text() << " " << b.error_text();
  const auto texts_a = a.progress_since(from_a), texts_b = b.progress_since(from_b);
  EXPECT_TRUE(contains(texts_a, u"Waiting for Device..."));
  EXPECT_TRUE(contains(texts_a, u"Working as Master"));
  EXPECT_TRUE(contains(texts_a, u"Sending"));
  // The slave was created empty, so the master has nothing to pull and only sends.
  EXPECT_FALSE(contains(texts_a, u"Receiving"));
  EXPECT_TRUE(contains(texts_b, u"Working as Slave"));
  EXPECT_TRUE(contains(texts_b, u"Receiving"));
  EXPECT_TRUE(contains(texts_b, u"Completing"));

  // The slave holds the master's wallet, new entries under the ids the account gave out.
  EXPECT_EQ(b.wallet().live(kTypes), a.wallet().live(kTypes));
  EXPECT_EQ(b.wallet().live(kRecords), a.wallet().live(kRecords));
  EXPECT_TRUE(a.db().store().list(kRecords, kPending).empty());
  // At least 65: the pending record now holds an id handed out by the account, not a pending one.
  EXPECT_GE(a.wallet().find_record(u"typed on a"), 65);
  // A device sync leaves the server sync's bookkeeping alone.
  EXPECT_EQ(a.dbv_syncl(), syncl);
  EXPECT_EQ(a.dbv_syncs(), syncs);
}

TEST_F(TwoDevices, TwoWalletsMergeAndBothKeepTheResult) {
  ASSERT_NO_FATAL_FAILURE(pair());
  SyncDevice& a = *a_;
  SyncDevice& b = *b_;
  a.wallet().add_record(2, u"from a");
  // The same name and notes on both devices: the merge has to keep this record once, as checked by
  // the count of 1 for "on both".
  a.wallet().add_record(3, u"on both", u"same notes");
  b.wallet().add_record(3, u"on both", u"same notes");
  b.wallet().add_record(4, u"from b");
  b.wallet().add_type(u"Type of b", {u"Pin"});

  const std::size_t from_a = a.statuses.size();
  ASSERT_EQ(device_sync(a, b), std::make_pair(status::kFinished, status::kFinished))
      << a.error_text() << " " << b.error_text();
  const auto texts_a = a.progress_since(from_a);
  EXPECT_TRUE(contains(texts_a, u"Receiving"));
  EXPECT_TRUE(contains(texts_a, u"Merging..."));
  EXPECT_TRUE(contains(texts_a, u"Sending"));

  EXPECT_EQ(a.wallet().live(kTypes), b.wallet().live(kTypes));
  EXPECT_EQ(a.wallet().live(kRecords), b.wallet().live(kRecords));
  const auto names = record_names(b.db());
  EXPECT_EQ(names.count(u"on both"), 1u);
  EXPECT_EQ(names.count(u"from a"), 1u);
  EXPECT_EQ(names.count(u"from b"), 1u);
  // Neither device keeps pending entries, so the merged result was stored on both under
  // account-given ids.
  for (SyncDevice* d : {&a, &b}) {
    EXPECT_TRUE(d->db().store().list(kRecords, kPending).empty());
    EXPECT_TRUE(d->db().store().list(kTypes, kPending).empty());
  }
}

TEST_F(TwoDevices, DifferentMasterPasswords) {
  struct Case {
    const char* what;
    bool slave_empty;
    int master_end;
    std::string master_error;
    int slave_end;
    std::string slave_error;
  };
  // The failing side depends on who reads first. With data on the slave, the master receives first
  // and cannot decrypt it, and the slave is canceled. With an empty slave, the master sends first,
  // the slave cannot decrypt it, and the master learns of this as a remote error.
  const Case cases[] = {
      // The master cannot read what the slave sent, and ends the sync.
      {"both written", false, status::kFailed, "WalletError/RemoteDBInvalidKey", status::kCanceled,
       "OperationCanceled"},
      // The slave cannot read what the master sent, and says so.
      {"empty slave", true, status::kFailed, "WalletError/SyncRemoteError", status::kFailed,
       "WalletError/RemoteDBInvalidKey"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh account for each case, so the second case does not start from the first case's copy
    // or pairing.
    new_account();
    // `b` gets "other master" while `a` keeps the default "master".
    ASSERT_NO_FATAL_FAILURE(pair(u"other master", c.slave_empty));
    a_->wallet().add_record(1, u"new on a");
    if (!c.slave_empty) b_->wallet().add_record(1, u"new on b");
    const auto before_a = a_->wallet().live(kRecords), before_b = b_->wallet().live(kRecords);
    EXPECT_EQ(device_sync(*a_, *b_), std::make_pair(c.master_end, c.slave_end));
    EXPECT_EQ(a_->error_text(), c.master_error);
    EXPECT_EQ(b_->error_text(), c.slave_error);
    // The user-facing message sits on the device that tried to read the other side's data.
    const ErrorHolder& refused = c.slave_empty ? b_->error(0) : a_->error(0);
    EXPECT_EQ(refused.message(),
              u"Remote device has a different Master Password. Please use the same Master "
              u"Password to sync.");
    // A refused sync changes neither wallet.
    EXPECT_EQ(a_->wallet().live(kRecords), before_a);
    EXPECT_EQ(b_->wallet().live(kRecords), before_b);
  }
}

// The slave takes "stat" first and only once; "get" and "end" before it, a second "stat", and any
// unknown command each fail the slave.
TEST_F(TwoDevices, SlaveRefusesCommandsOutOfOrder) {
  struct Case {
    const char* what;
    std::vector<std::u16string> commands;  // the last one is refused
    std::string error;
  };
  const Case cases[] = {
      {"get before stat", {u"get"}, "WalletError/InvalidContext"},
      {"a second stat", {u"stat", u"stat"}, "WalletError/InvalidContext"},
      {"end before stat", {u"end"}, "WalletError/InvalidContext"},
      {"unknown command", {u"stat", u"sync"}, "WalletError/UnknownCommand"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    new_account();
    SyncDevice& slave = add_device(kSlowCpu);
    ASSERT_NO_FATAL_FAILURE(sign_up(slave));

    // A master played by hand, on a thread of its own: it blocks while it pairs and waits.
    std::vector<JsonObject> answers;
    std::exception_ptr script_error;
    // The pairing call blocks until a partner joins, so the scripted master must run while the
    // slave starts on this thread. The lambda captures by reference, so `answers` and
    // `script_error` are read only after the join.
    std::thread master([&] {
      try {
        ScriptedDevice device(config(), user_, password_);
        JsonObject start{
            {u"with_server", u"false"}, {u"cpu_index", u"4000000000"}, {u"timeout", u"30"}};
        const JsonObject paired = device.authed_call(u"POST", u"/service/wallet/sync", start);
        const std::u16string path = u"/service/wallet/sync/" + paired.get_text(u"syncid");
        if (paired.get_text(u"role") != u"master") throw InternalError(u"not the master");
        for (const std::u16string& command : c.commands) {
          // Each command is posted to the pipe, then the DELETE on the pipe waits up to 30 seconds
          // for the slave's reply.
          device.authed_call(u"POST", path + u"/pipe", JsonObject{{u"command", command}});
          answers.push_back(
              device.authed_call(u"DELETE", path + u"/pipe", JsonObject{{u"timeout", u"30"}}));
        }
        // Cancels the session so the service ends the pairing even after the slave has refused.
        device.authed_call(u"DELETE", path, JsonObject{{u"reason", u"cancel"}});
      } catch (...) {
        // An exception cannot leave a `std::thread` body, so it is stored and rethrown as a
        // failure after the join.
        script_error = std::current_exception();
      }
    });
    const std::size_t from = slave.statuses.size();
    slave.start_sync(false);
    const int end = slave.wait_task_end(Session::kMainServiceIndex, from);
    master.join();
    ASSERT_FALSE(script_error) << to_system_utf8(sync::test::error_code_of(script_error));

    EXPECT_EQ(end, status::kFailed);
    EXPECT_EQ(slave.error_text(), c.error);
    // Every command got an answer, the refused one included.
    ASSERT_EQ(answers.size(), c.commands.size());
    // The master hears why: the slave's error code and its full text.
    const JsonObject& last = answers.back();
    EXPECT_EQ("WalletError/" + to_system_utf8(last.get_text(u"rem_res_code")), c.error);
    EXPECT_EQ(last.get_text(u"rem_res_mesg"), slave.error(0).full_text());
    // Only the last, refused command carries a remote result code; the commands before it were
    // accepted.
    for (std::size_t i = 0; i + 1 < answers.size(); ++i)
      EXPECT_FALSE(answers[i].has(u"rem_res_code"));
  }
}

// The service allows one second for a partner and the client waits twice before giving up, hence
// two "Waiting for Device..." texts and then `SyncTimeout`.
TEST_F(DeviceSyncE2E, NoOtherDeviceFailsAfterTwoPairingWaits) {
  // This service lets a device wait a second for a partner (the client asks for 30).
  SyncDevice& device = add_device(kFastCpu, u"master", false, short_wait_config());
  ASSERT_NO_FATAL_FAILURE(sign_up(device));
  const std::size_t from = device.statuses.size();
  EXPECT_EQ(device.sync(false), status::kFailed);
  EXPECT_EQ(device.error_text(), "WalletError/SyncTimeout");
  EXPECT_EQ(device.error(0).message(), u"Failed to locate other device");
  const auto texts = device.progress_since(from);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), u"Waiting for Device..."), 2);
}

TEST_F(TwoDevices, CancelOnEitherDeviceEndsTheSyncOnBoth) {
  // Runs once canceling the master and once canceling the slave, each on a fresh account.
  for (bool cancel_master : {true, false}) {
    SCOPED_TRACE(cancel_master ? "master canceled" : "slave canceled");
    new_account();
    ASSERT_NO_FATAL_FAILURE(pair(u"master", true));
    SyncDevice& a = *a_;
    SyncDevice& b = *b_;
    a.wallet().add_record(1, u"new on a");
    // The master stops after "stat" (the slave then waits on the relay for the next command)
    // while the user cancels one side.
    SyncDevice& canceled = cancel_master ? a : b;
    // The hook runs before each master call; "get_database" comes right after "stat", so the
    // chosen side is abandoned while the slave is waiting on the relay.
    a.before_call = [&canceled](const std::u16string& call) {
      if (call == u"get_database") canceled.abandon_thread(Session::kMainServiceIndex);
    };
    const auto before_b = b.wallet().live(kRecords);
    EXPECT_EQ(device_sync(a, b), std::make_pair(status::kCanceled, status::kCanceled))
        << a.error_text() << " " << b.error_text();
    // A canceled sync stores nothing on the slave.
    EXPECT_EQ(b.wallet().live(kRecords), before_b);
  }
}

}  // namespace
}  // namespace tovr::wallet::test
