// Device sync: the master algorithm against the real slave loop on another wallet, through an
// in-memory relay (step by step in one thread, and once with the slave on its own thread).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>

#include "core/base64.h"
#include "core/text.h"
#include "support/fake_clock.h"
#include "sync/errors.h"
#include "sync/stream.h"
#include "sync/sync_test_peers.h"
#include "wallet/object_line.h"

namespace tovr::sync::test {
namespace {

class DeviceSyncTest : public ::testing::Test {
 protected:
  void next_second() { clock.set_utc(clock.utc_seconds() + 1); }

  // The lengths of the database chunks carried by messages with the given command (or, for
  // answers, by every message that has "data").
  static std::vector<std::size_t> chunk_lengths(const std::vector<JsonObject>& messages,
                                                std::u16string_view command = {}) {
    std::vector<std::size_t> lengths;
    for (const auto& m : messages)
      if (m.has(u"data") && (command.empty() || m.get_text(u"command") == command))
        lengths.push_back(service::base64_decode(m.get_text(u"data")).size());
    return lengths;
  }

  static void expect_relay_chunks(const std::vector<std::size_t>& lengths) {
    ASSERT_GE(lengths.size(), 2u);
    EXPECT_EQ(lengths.front(), 450u);
    for (std::size_t i = 1; i + 1 < lengths.size(); ++i) EXPECT_EQ(lengths[i], 6144u);
    EXPECT_LE(lengths.back(), 6144u);
  }

  // Records that do not compress, so that a stream takes several relay chunks.
  static void add_bulky_records(Device& device, int count, const char16_t* prefix) {
    std::mt19937 rng(count);
    for (int i = 0; i < count; ++i) {
      std::u16string notes;
      for (int k = 0; k < 80; ++k) notes.push_back(static_cast<char16_t>(u'a' + rng() % 26));
      device.add_record(1, prefix + widen(std::to_string(i)), notes);
    }
  }

  tovr::test::FakeClock clock{1'700'000'000};
  FakeService account;
};

TEST_F(DeviceSyncTest, EmptySlaveOnlyReceives) {
  Device master;
  auto slave = Device::empty();
  next_second();
  master.add_record(2, u"Mail");
  add_bulky_records(master, 40, u"bulk ");
  DeviceSync run = device_sync(master, *slave, account);
  ASSERT_FALSE(run.master_error) << to_system_utf8(error_code_of(run.master_error));
  ASSERT_FALSE(run.slave_error) << to_system_utf8(error_code_of(run.slave_error));
  EXPECT_EQ(run.outcome.changed, kLocalSideChanged);
  EXPECT_EQ(run.outcome.bytes_received, 0);
  EXPECT_TRUE(run.outcome.stored);  // the new entries got ids
  EXPECT_EQ(run.to_master.front().get_text(u"size"), u"0");
  expect_relay_chunks(chunk_lengths(run.to_slave, u"put"));
  EXPECT_EQ(run.finish_reason, u"done");
  EXPECT_EQ(slave->live(wallet::kRecords), master.live(wallet::kRecords));
  EXPECT_EQ(slave->live(wallet::kTypes), master.live(wallet::kTypes));
  EXPECT_NE(slave->find_record(u"Mail"), 0);
  // A device sync leaves the server bookkeeping alone.
  EXPECT_EQ(master.versions, SyncVersions());
  EXPECT_EQ(slave->versions, SyncVersions());
}

TEST_F(DeviceSyncTest, TwoWalletsMergeAndBothKeepTheResult) {
  Device master, slave;
  next_second();
  master.add_record(2, u"Mail", u"created on both");
  master.add_record(3, u"Only on the master");
  std::int32_t type = master.add_type(u"Gym", {u"Member"});
  master.add_record(type, u"Gym card");
  next_second();
  slave.add_record(2, u"Mail", u"created on both");
  add_bulky_records(slave, 40, u"slave ");
  slave.edit_record(1, u"sample edited on the slave");

  DeviceSync run = device_sync(master, slave, account);
  ASSERT_FALSE(run.master_error) << to_system_utf8(error_code_of(run.master_error));
  ASSERT_FALSE(run.slave_error) << to_system_utf8(error_code_of(run.slave_error));
  EXPECT_EQ(run.outcome.changed, kLocalSideChanged | kRemoteSideChanged);
  expect_relay_chunks(chunk_lengths(run.to_master));
  EXPECT_EQ(master.live(wallet::kRecords), slave.live(wallet::kRecords));
  EXPECT_EQ(master.live(wallet::kTypes), slave.live(wallet::kTypes));
  EXPECT_EQ(master.live(wallet::kRecords).size(), 6u + 3u + 40u);
  EXPECT_EQ(master.db->get_record(1)->notes(), u"sample edited on the slave");
  std::int32_t card = slave.find_record(u"Gym card");
  ASSERT_NE(card, 0);
  EXPECT_EQ(slave.db->get_type(slave.db->get_record(card)->type_id())->name(), u"Gym");
  // The ids handed out were reported to the account's counters.
  EXPECT_EQ(account.pid_type, 66u);
  EXPECT_EQ(account.pid_record, 65u + 3u + 40u);
}

TEST_F(DeviceSyncTest, ACancelWhileTheSlaveStoresStillReachesTheMaster) {
  Device master, slave;
  next_second();
  master.add_record(1, u"new on the master", u"m");
  slave.add_record(1, u"new on the slave", u"s");
  SyncControl master_control;
  SyncControl slave_control;
  SyncSlave slave_loop(slave.calls, slave_control);
  StepRelay relay(slave_loop, account);
  // The slave's user cancels while it stores the result of "end".
  relay.before_slave_message = [&](JsonObject& message) {
    if (message.get_text(u"command") == u"end") relay.slave_canceled = true;
  };
  RelayChannel channel(relay.master_end());
  SyncMasterParams params;
  params.with_server = false;
  params.pid_type = account.pid_type;
  params.pid_record = account.pid_record;
  SyncMaster master_sync(channel, master.calls, params, master_control);
  std::exception_ptr master_error;
  try {
    run_sync_side(false, [&] { master_sync.run(); });
  } catch (...) {
    master_error = std::current_exception();
  }
  ASSERT_FALSE(master_error) << to_system_utf8(error_code_of(master_error));
  ASSERT_FALSE(relay.slave_error) << to_system_utf8(error_code_of(relay.slave_error));
  // Both stored: the same records under the same ids, nothing left waiting for an id.
  EXPECT_TRUE(master_sync.outcome().stored);
  EXPECT_EQ(master.live(wallet::kRecords), slave.live(wallet::kRecords));
  EXPECT_TRUE(master.db->store().list(wallet::kRecords, wallet::kPending).empty());
}

TEST_F(DeviceSyncTest, DifferentMasterPasswords) {
  Device master(u"one password"), slave(u"another password");
  next_second();
  master.add_record(2, u"on the master");
  slave.add_record(2, u"on the slave");
  auto master_before = master.db->store();
  auto slave_before = slave.db->store();
  DeviceSync run = device_sync(master, slave, account);
  EXPECT_EQ(error_code_of(run.master_error), u"RemoteDBInvalidKey");
  EXPECT_EQ(error_code_of(run.slave_error), u"OperationCanceled");
  EXPECT_EQ(run.finish_reason, u"cancel");
  EXPECT_EQ(master.db->store(), master_before);
  EXPECT_EQ(slave.db->store(), slave_before);
}

TEST_F(DeviceSyncTest, SlaveRefusesCommandsOutOfOrder) {
  struct Case {
    std::vector<const char16_t*> commands;  // the last one is refused
    std::u16string code;
  } cases[] = {
      {{u"get"}, u"InvalidContext"},   {{u"put"}, u"InvalidContext"},
      {{u"end"}, u"InvalidContext"},   {{u"stat", u"stat"}, u"InvalidContext"},
      {{u"fetch"}, u"UnknownCommand"},
  };
  for (const auto& c : cases) {
    Device device;
    SyncControl control;
    SyncSlave slave(device.database, control);
    StepRelay relay(slave, account);
    JsonObject answer;
    for (const char16_t* command : c.commands) {
      relay.master_end().post(JsonObject{{u"command", command}, {u"data", u""}});
      answer = relay.master_end().receive();
    }
    std::u16string last = c.commands.back();
    EXPECT_EQ(answer.get_text(u"rem_res_code"), c.code) << to_system_utf8(last);
    EXPECT_FALSE(answer.get_text(u"rem_res_mesg").empty());
    try {
      check_remote_result(answer);
      ADD_FAILURE() << "accepted";
    } catch (const wallet::WalletError& e) {
      EXPECT_EQ(e.code(), u"SyncRemoteError");
      EXPECT_EQ(e.detail(), c.code);
    }
    try {
      std::rethrow_exception(relay.slave_error);
    } catch (const wallet::WalletError& e) {
      EXPECT_EQ(e.code(), c.code);
      EXPECT_EQ(e.detail(), last);
    }
    EXPECT_EQ(slave.state(), -1);
  }
}

TEST_F(DeviceSyncTest, IncompleteUploadIsNotStored) {
  Device device;
  auto before = device.db->store();
  SyncControl control;
  SyncSlave slave(device.database, control);
  StepRelay relay(slave, account);
  for (JsonObject message :
       {JsonObject{{u"command", u"stat"}},
        JsonObject{{u"command", u"put"}, {u"data", u"AAAA"}, {u"next", u"true"}},
        JsonObject{{u"command", u"end"}}}) {
    relay.master_end().post(message);
    relay.master_end().receive();
  }
  EXPECT_EQ(error_code_of(relay.slave_error), u"InvalidContext");
  EXPECT_EQ(device.db->store(), before);
}

TEST_F(DeviceSyncTest, SlaveEditDuringTransferEndsBothSides) {
  Device master, slave;
  next_second();
  master.add_record(2, u"from the master");
  std::int32_t edited = slave.add_record(3, u"from the slave");
  next_second();
  auto master_before = master.db->store();
  bool done = false;
  DeviceSync run = device_sync(master, slave, account, [&](const JsonObject& message) {
    if (done || message.get_text(u"command") != u"put") return;
    done = true;
    slave.edit_record(edited, u"edited during the sync");
  });
  EXPECT_EQ(error_code_of(run.slave_error), u"DatabaseModified");
  EXPECT_EQ(error_code_of(run.master_error), u"SyncRemoteError");
  EXPECT_EQ(run.finish_reason, u"cancel");
  EXPECT_EQ(master.db->store(), master_before);
  EXPECT_EQ(slave.db->get_record(edited)->notes(), u"edited during the sync");
}

// An empty master only downloads. When its store is refused because the user added an entry
// meanwhile, that entry must stay pending: the ids the update pass gave belong to the slave's
// entries, not to the master's.
TEST_F(DeviceSyncTest, RefusedStoreAfterADownloadLeavesLocalEntriesPending) {
  auto master = Device::empty();
  Device slave;
  next_second();
  slave.add_record(2, u"new on the slave");
  bool done = false;
  DeviceSync run = device_sync(*master, slave, account, [&](const JsonObject& message) {
    if (done || message.get_text(u"command") != u"end") return;
    done = true;
    next_second();
    master->add_record(-1, u"added on the master meanwhile");
  });
  ASSERT_TRUE(done);
  EXPECT_EQ(run.outcome.changed, kRemoteSideChanged);
  EXPECT_EQ(error_code_of(run.master_error), u"DatabaseModified");
  EXPECT_TRUE(wallet::is_pending_id(master->find_record(u"added on the master meanwhile")));

  next_second();
  DeviceSync again = device_sync(*master, slave, account);
  ASSERT_FALSE(again.master_error) << to_system_utf8(error_code_of(again.master_error));
  for (Device* device : {master.get(), &slave}) {
    EXPECT_NE(device->find_record(u"new on the slave"), 0);
    EXPECT_NE(device->find_record(u"added on the master meanwhile"), 0);
  }
  EXPECT_EQ(master->live(wallet::kRecords), slave.live(wallet::kRecords));
}

// A device sync reads the account's counters when the devices pair; a server sync of a third
// device that gives out ids meanwhile makes the device sync's id report fail, and the sync ends
// before either device stores anything.
TEST_F(DeviceSyncTest, OverlappingSyncsNeverShareIds) {
  Device a, b, c;
  next_second();
  a.add_record(2, u"new on a");
  c.add_record(3, u"new on c");
  auto a_before = a.db->store();
  auto b_before = b.db->store();
  bool done = false;
  DeviceSync run = device_sync(a, b, account, [&](const JsonObject& message) {
    if (done || message.get_text(u"command") != u"stat") return;
    done = true;
    server_sync(c, account);
  });
  ASSERT_TRUE(done);
  EXPECT_EQ(error_code_of(run.master_error), u"IdsTaken");
  EXPECT_EQ(error_code_of(run.slave_error), u"OperationCanceled");
  EXPECT_EQ(run.finish_reason, u"cancel");
  EXPECT_EQ(a.db->store(), a_before);
  EXPECT_EQ(b.db->store(), b_before);

  for (Device* device : {&a, &b, &c, &a, &b}) server_sync(*device, account);
  for (Device* device : {&a, &b, &c}) {
    EXPECT_NE(device->find_record(u"new on a"), 0);
    EXPECT_NE(device->find_record(u"new on c"), 0);
    EXPECT_EQ(device->live(wallet::kRecords), a.live(wallet::kRecords));
  }
}

// The slave's committed list is longer than the master's, and one of the entries the master has
// not seen yet was moved to a type the slave created: it must keep that type.
TEST_F(DeviceSyncTest, LongerSlaveRecordMovedToNewTypeKeepsIt) {
  Device a, b, c;
  next_second();
  a.add_record(2, u"base");
  server_sync(a, account);
  server_sync(b, account);
  server_sync(c, account);
  next_second();
  c.add_record(2, u"from c");
  server_sync(c, account);
  server_sync(b, account);  // b's list is now longer than a's
  next_second();
  std::int32_t type = b.add_type(u"Gym", {u"Member"});
  b.set_record_type(b.find_record(u"from c"), type, u"moved");
  a.edit_record(1, u"a changed");
  DeviceSync run = device_sync(a, b, account);
  ASSERT_FALSE(run.master_error) << to_system_utf8(error_code_of(run.master_error));
  for (Device* device : {&a, &b}) {
    std::int32_t id = device->find_record(u"from c");
    ASSERT_NE(id, 0);
    EXPECT_EQ(device->db->get_type(device->db->get_record(id)->type_id())->name(), u"Gym");
  }
}

// An editor open on a slave's new record holds its pending id. With the master's mapping the
// editor follows the record to its id; without one (an older master) it becomes a new object. In
// neither case can its commit overwrite the record created after the sync at the same pending
// position.
TEST_F(DeviceSyncTest, SlaveEditorOfANewRecordFollowsItOrStaysApart) {
  for (bool with_mapping : {true, false}) {
    SCOPED_TRACE(with_mapping ? "mapping sent" : "no mapping");
    Device master, slave;
    next_second();
    master.edit_record(1, u"master changed");
    std::int32_t x = slave.add_record(2, u"new on the slave", u"x");
    wallet::Ref<wallet::Record> editor = slave.db->get_record(x);
    wallet::WalletObj::make_editable(editor);
    DeviceSync run = device_sync(master, slave, account, [&](JsonObject& message) {
      if (!with_mapping && message.get_text(u"command") == u"end") {
        message.remove_key(u"map_type");
        message.remove_key(u"map_record");
      }
    });
    ASSERT_FALSE(run.master_error) << to_system_utf8(error_code_of(run.master_error));
    ASSERT_FALSE(run.slave_error) << to_system_utf8(error_code_of(run.slave_error));
    const std::int32_t stored = slave.find_record(u"new on the slave");
    ASSERT_FALSE(wallet::is_pending_id(stored));
    EXPECT_EQ(run.to_slave.back().get_text(u"map_record"),
              widen(wallet::hex_text(static_cast<std::uint32_t>(stored))));
    EXPECT_EQ(run.to_slave.back().get_text(u"map_type"), u"");
    EXPECT_EQ(editor->id(), with_mapping ? stored : 0);

    next_second();
    slave.add_record(3, u"created after the sync", u"y");
    editor->set_notes(u"edited in the open editor");
    editor->commit();
    std::int32_t y = slave.find_record(u"created after the sync");
    ASSERT_NE(y, 0);
    EXPECT_EQ(slave.db->get_record(y)->notes(), u"y");
    EXPECT_EQ(slave.db->get_record(stored)->notes(),
              with_mapping ? u"edited in the open editor" : u"x");
    EXPECT_EQ(slave.db->get_record(editor->id())->notes(), u"edited in the open editor");
  }
}

// Two wallets that already agree: the merge changes nothing, so the master keeps its database as
// it is (the slave stores what it received).
TEST_F(DeviceSyncTest, MergeThatChangesNothingIsNotStoredOnTheMaster) {
  Device master, slave;
  next_second();
  master.add_record(2, u"shared");
  server_sync(master, account);
  server_sync(slave, account);
  server_sync(master, account);
  auto content = [](const Device& d) {
    wallet::DatabaseStore store = d.db->store();
    store.version = store.modified = 0;
    return store;
  };
  ASSERT_EQ(content(master), content(slave));
  const std::uint32_t version = master.version();
  DeviceSync run = device_sync(master, slave, account);
  ASSERT_FALSE(run.master_error) << to_system_utf8(error_code_of(run.master_error));
  EXPECT_EQ(run.outcome.changed, kLocalSideChanged | kRemoteSideChanged);
  EXPECT_FALSE(run.outcome.stored);
  EXPECT_EQ(master.version(), version);
  EXPECT_EQ(master.live(wallet::kRecords), slave.live(wallet::kRecords));
}

// "Receiving" follows the chunks against the total the sender announced: the slave's "stat" has
// no size, so the master learns it from the first "get" answer; the master's first "put" tells
// the bytes that follow it.
TEST_F(DeviceSyncTest, ReceivingProgressUsesTheAnnouncedTotals) {
  Device master, slave;
  next_second();
  add_bulky_records(master, 100, u"m");
  add_bulky_records(slave, 100, u"s");
  std::vector<std::int32_t> ratios[2];  // [0] master, [1] slave
  auto recorder = [&](int side) {
    return [&ratios, side](std::u16string_view text, std::int32_t ratio) {
      if (text == u"Receiving") ratios[side].push_back(ratio);
    };
  };
  SyncControl master_control(recorder(0)), slave_control(recorder(1));
  DeviceSync run = device_sync(master, slave, account, {}, &master_control, &slave_control);
  ASSERT_FALSE(run.master_error) << to_system_utf8(error_code_of(run.master_error));

  // The ratios each chunk should give: 0 at the start, then received * 1024 / total.
  auto expected = [](const std::vector<std::size_t>& chunks) {
    std::size_t total = 0;
    for (std::size_t n : chunks) total += n;
    std::vector<std::int32_t> r{0};
    std::size_t done = 0;
    for (std::size_t n : chunks) {
      done += n;
      r.push_back(static_cast<std::int32_t>(done * 1024 / total));
    }
    return r;
  };
  std::vector<std::size_t> downloaded = chunk_lengths(run.to_master);
  std::vector<std::size_t> uploaded = chunk_lengths(run.to_slave, u"put");
  ASSERT_GE(downloaded.size(), 3u);
  ASSERT_GE(uploaded.size(), 3u);
  EXPECT_EQ(ratios[0], expected(downloaded));
  EXPECT_EQ(ratios[1], expected(uploaded));
}

TEST_F(DeviceSyncTest, SlaveRefusesAStreamPastTheLargestCopy) {
  const JsonObject chunk{{u"command", u"put"}, {u"data", u"AAAA"}, {u"next", u"true"}};  // 3 bytes
  JsonObject announcing = chunk;
  // The first chunk's "size" counts the bytes after it: one more than the limit in all.
  announcing.set_text(u"size", widen(std::to_string(kMaxStreamBytes - 2)));
  struct Case {
    const char* name;
    std::size_t limit;
    std::vector<JsonObject> puts;  // the last one is refused
  } cases[] = {
      {"announced past the largest copy", kMaxStreamBytes, {announcing}},
      {"sent past the limit", 10, {chunk, chunk, chunk, chunk}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Device device;
    auto before = device.db->store();
    SyncControl control;
    SyncSlave slave(device.database, control, c.limit);
    StepRelay relay(slave, account);
    relay.master_end().post(JsonObject{{u"command", u"stat"}});
    relay.master_end().receive();
    JsonObject answer;
    std::size_t answered = 0;
    for (const JsonObject& put : c.puts) {
      relay.master_end().post(put);
      answer = relay.master_end().receive();
      if (answer.has(u"rem_res_code")) break;
      ++answered;
    }
    EXPECT_EQ(answered, c.puts.size() - 1);
    EXPECT_EQ(answer.get_text(u"rem_res_code"), u"SyncDataTooLarge");
    EXPECT_EQ(error_code_of(relay.slave_error), u"SyncDataTooLarge");
    EXPECT_EQ(device.db->store(), before);
  }
}

TEST_F(DeviceSyncTest, SlaveLoopOnItsOwnThread) {
  Device master, slave;
  next_second();
  add_bulky_records(master, 30, u"m");
  add_bulky_records(slave, 30, u"s");
  ThreadRelay relay(account);

  std::vector<std::u16string> slave_texts;
  std::exception_ptr slave_error;
  std::thread slave_thread([&] {
    SyncControl control(
        [&](std::u16string_view text, std::int32_t) { slave_texts.emplace_back(text); });
    SyncSlave slave_loop(slave.database, control);
    try {
      run_sync_side(false, [&] { slave_loop.run(relay.slave_end()); });
    } catch (...) {
      slave_error = std::current_exception();
    }
  });

  SyncControl control;
  RelayChannel channel(relay.master_end());
  SyncMasterParams params;
  params.with_server = false;
  params.pid_type = account.pid_type;
  params.pid_record = account.pid_record;
  SyncMaster master_side(channel, master.database, params, control);
  std::exception_ptr master_error;
  try {
    run_sync_side(false, [&] { master_side.run(); });
  } catch (...) {
    master_error = std::current_exception();
  }
  slave_thread.join();

  EXPECT_FALSE(master_error) << to_system_utf8(error_code_of(master_error));
  EXPECT_FALSE(slave_error) << to_system_utf8(error_code_of(slave_error));
  EXPECT_EQ(master.live(wallet::kRecords), slave.live(wallet::kRecords));
  EXPECT_EQ(master.live(wallet::kRecords).size(), 6u + 60u);
  ASSERT_FALSE(slave_texts.empty());
  EXPECT_EQ(slave_texts.back(), u"Completing");
  EXPECT_NE(std::find(slave_texts.begin(), slave_texts.end(), u"Receiving"), slave_texts.end());
  EXPECT_NE(std::find(slave_texts.begin(), slave_texts.end(), u"Waiting for Command"),
            slave_texts.end());
}

}  // namespace
}  // namespace tovr::sync::test
