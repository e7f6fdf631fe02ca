// The master algorithm against an in-process service: first sync, merges, the version
// bookkeeping, edits during a transfer, master-password changes, a copy replaced by another
// device, cancellation and progress.
#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "core/text.h"
#include "support/fake_clock.h"
#include "sync/merge.h"
#include "sync/stream.h"
#include "sync/sync_test_peers.h"
#include "wallet/object_line.h"

namespace tovr::sync::test {
namespace {

class ServerSync : public ::testing::Test {
 protected:
  // Every edit happens in a second of its own, as edits by a person do.
  void next_second() { clock.set_utc(clock.utc_seconds() + 1); }

  // The service's copy, read with device's key, equals the device's live content.
  void expect_copy_matches(Device& device) { expect_copy_matches(device, service); }
  static void expect_copy_matches(Device& device, const FakeService& holder) {
    wallet::DatabaseStore copy = holder.read_copy(device.db->key());
    EXPECT_EQ(live_entries(copy, wallet::kTypes), device.live(wallet::kTypes));
    EXPECT_EQ(live_entries(copy, wallet::kRecords), device.live(wallet::kRecords));
  }

  // A sync that finds nothing to do: no change, no data, no new copy, no local store.
  void expect_quiet_sync(Device& device) { expect_quiet_sync(device, service); }
  static void expect_quiet_sync(Device& device, FakeService& holder) {
    auto served = holder.bytes_served, taken = holder.bytes_taken;
    auto stored = holder.copies_stored;
    auto version = device.version();
    SyncOutcome outcome = server_sync(device, holder);
    EXPECT_EQ(outcome.changed, 0u);
    EXPECT_FALSE(outcome.stored);
    EXPECT_EQ(holder.bytes_served, served);
    EXPECT_EQ(holder.bytes_taken, taken);
    EXPECT_EQ(holder.copies_stored, stored);
    EXPECT_EQ(device.version(), version);
    EXPECT_EQ(sync_needed_flags(device.versions, device.version(), false), 0u);
  }

  // Adds records whose notes do not compress, so the stream needs several chunks.
  void add_bulky_records(Device& device, int count) {
    std::mt19937 rng(7);
    for (int i = 0; i < count; ++i) {
      std::u16string notes;
      for (int k = 0; k < 160; ++k) notes.push_back(static_cast<char16_t>(u'a' + rng() % 26));
      device.add_record(1,
                        u"bulk " + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) +
                            widen(std::to_string(i)),
                        notes);
    }
  }

  tovr::test::FakeClock clock{1'700'000'000};
  FakeService service;
};

TEST_F(ServerSync, FirstSyncUploadsAndStoresOnlyWhenEntriesGotIds) {
  struct Case {
    const char* name;
    bool add_entries;
    bool stored;
  } cases[] = {{"new entries", true, true}, {"only edits of shared entries", false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeService fresh;
    Device a;
    next_second();
    if (c.add_entries) {
      std::int32_t type = a.add_type(u"Club", {u"Member"});
      a.add_record(type, u"Chess club");
      a.add_record(2, u"Bank");
    } else {
      a.edit_record(1, u"edited sample");
    }
    SyncOutcome outcome = server_sync(a, fresh);
    EXPECT_EQ(outcome.changed, kLocalSideChanged);
    EXPECT_EQ(outcome.stored, c.stored);
    EXPECT_EQ(outcome.bytes_received, 0);
    EXPECT_EQ(fresh.copies_stored, 1);
    EXPECT_EQ(fresh.version, 1u);
    EXPECT_EQ(fresh.finish_reasons, std::vector<std::u16string>{u"done"});
    wallet::DatabaseStore copy = fresh.read_copy(a.db->key());
    EXPECT_EQ(live_entries(copy, wallet::kRecords), a.live(wallet::kRecords));
    EXPECT_EQ(a.versions.dbv_syncs, 1u);
    EXPECT_EQ(a.versions.dbv_server, 1u);
    EXPECT_EQ(a.versions.dbv_syncl, a.version());
    EXPECT_EQ(a.versions.sdb_size, static_cast<std::int64_t>(fresh.copy.size()));
    if (c.add_entries) {
      // Ids from the account's counters: the type 65 and the records 65 and 66, which refer to
      // the type by its new id.
      EXPECT_TRUE(a.db->store().list(wallet::kTypes, wallet::kPending).empty());
      EXPECT_TRUE(a.db->store().list(wallet::kRecords, wallet::kPending).empty());
      ASSERT_TRUE(a.live(wallet::kRecords).count(65));
      EXPECT_EQ(wallet::record_type_id(a.live(wallet::kRecords)[65]), 65);
      EXPECT_EQ(a.db->get_record(65)->name(), u"Chess club");
      EXPECT_EQ(a.db->get_type(65)->name(), u"Club");
      EXPECT_EQ(fresh.pid_type, 66u);
      EXPECT_EQ(fresh.pid_record, 67u);
    } else {
      EXPECT_TRUE(fresh.id_reports.empty());
    }
    expect_quiet_sync(a, fresh);
  }
}

TEST_F(ServerSync, RecordMovedToANewTypeKeepsItThroughTheSync) {
  Device a, b;
  a.add_record(2, u"Club card");
  server_sync(a, service);
  server_sync(b, service);
  next_second();
  std::int32_t type = a.add_type(u"Club", {u"Member"});
  std::int32_t card = a.find_record(u"Club card");
  a.set_record_type(card, type, u"moved");
  SyncOutcome outcome = server_sync(a, service);
  EXPECT_EQ(outcome.changed, kLocalSideChanged);
  server_sync(b, service);
  for (Device* device : {&a, &b}) {
    std::int32_t id = device->find_record(u"Club card");
    ASSERT_NE(id, 0);
    EXPECT_EQ(device->db->get_type(device->db->get_record(id)->type_id())->name(), u"Club");
  }
}

TEST_F(ServerSync, SecondSyncAfterEachKindOfSyncIsQuiet) {
  Device a, b;
  next_second();
  a.add_record(2, u"from a");
  server_sync(a, service);  // upload to an empty copy
  expect_quiet_sync(a);

  next_second();
  b.add_record(3, u"from b");
  SyncOutcome merged = server_sync(b, service);  // both sides changed: merge
  EXPECT_EQ(merged.changed, kLocalSideChanged | kRemoteSideChanged);
  expect_quiet_sync(b);

  SyncOutcome downloaded = server_sync(a, service);  // only the copy changed
  EXPECT_EQ(downloaded.changed, kRemoteSideChanged);
  EXPECT_TRUE(downloaded.stored);
  EXPECT_EQ(downloaded.bytes_sent, 0);
  expect_quiet_sync(a);
  expect_copy_matches(a);
  expect_copy_matches(b);
}

TEST_F(ServerSync, OfflineAdditionsOnBothSidesAllSurviveAndIdenticalOnesOnce) {
  Device a, b;
  server_sync(a, service);
  server_sync(b, service);
  next_second();
  a.add_record(2, u"Mail", u"same on both");
  a.add_record(2, u"Only on a");
  std::int32_t a_type = a.add_type(u"Loyalty", {u"Card"});
  a.add_record(a_type, u"Coffee card");
  next_second();
  b.add_record(2, u"Mail", u"same on both");
  b.add_record(3, u"Only on b");
  b.add_type(u"Loyalty", {u"Card"});
  b.edit_record(2, u"sample edited on b");

  server_sync(b, service);
  SyncOutcome outcome = server_sync(a, service);
  EXPECT_EQ(outcome.changed, kLocalSideChanged | kRemoteSideChanged);
  server_sync(b, service);

  EXPECT_EQ(a.live(wallet::kRecords), b.live(wallet::kRecords));
  EXPECT_EQ(a.live(wallet::kTypes), b.live(wallet::kTypes));
  expect_copy_matches(a);
  int mail = 0;
  for (std::int32_t id : a.db->ids(wallet::kRecords))
    mail += a.db->get_record(id)->name() == u"Mail";
  EXPECT_EQ(mail, 1);
  int loyalty = 0;
  for (std::int32_t id : a.db->ids(wallet::kTypes))
    loyalty += a.db->get_type(id)->name() == u"Loyalty";
  EXPECT_EQ(loyalty, 1);
  for (auto name : {u"Only on a", u"Only on b", u"Coffee card"}) EXPECT_NE(a.find_record(name), 0);
  EXPECT_EQ(a.db->get_record(2)->notes(), u"sample edited on b");
  std::int32_t card = a.find_record(u"Coffee card");
  EXPECT_EQ(a.db->get_type(a.db->get_record(card)->type_id())->name(), u"Loyalty");
}

TEST_F(ServerSync, EditDuringTransferEndsInDatabaseModifiedAndKeepsTheEdit) {
  struct Case {
    const char* name;
    const char16_t* command;  // the change happens just before the service handles this command
    bool both_changed;        // the copy changed too: a download comes first
    bool deletes;             // the change deletes the new record instead of editing it
    bool service_ended;       // the sync was ended ("cancel") on the service
  } cases[] = {
      {"edit while downloading", u"get", true, false, true},
      {"edit while uploading", u"put", false, false, true},
      // The service stored the upload, the local store fails: the task ends at once. The new
      // entries must take the ids the service now holds them under, or the next sync adds the
      // edited record a second time beside its stored version (or brings back a deleted one).
      {"edit after the upload", u"end", false, false, false},
      {"edit after the merged upload", u"end", true, false, false},
      {"delete after the upload", u"end", false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeService account;
    Device a, b;
    server_sync(a, account);
    server_sync(b, account);
    next_second();
    add_bulky_records(a, 500);
    if (c.both_changed) {
      b.add_record(4, u"from b");
      server_sync(b, account);
    }
    std::int32_t changed = a.add_record(5, u"Changed during sync", u"before");
    next_second();
    bool done = false;
    account.before_command = [&](const JsonObject& command) {
      if (done || command.get_text(u"command") != c.command) return;
      done = true;
      if (c.deletes)
        a.delete_record(changed);
      else
        a.edit_record(changed, u"after");
    };
    auto finishes = account.finish_reasons.size();
    try {
      server_sync(a, account);
      ADD_FAILURE() << "the sync went through";
    } catch (const wallet::WalletError& e) {
      EXPECT_EQ(e.code(), u"DatabaseModified");
    } catch (const Exception& e) {
      ADD_FAILURE() << e.full_text_utf8();
    }
    account.before_command = nullptr;
    EXPECT_TRUE(done);
    std::int32_t id = a.find_record(u"Changed during sync");
    if (c.deletes) {
      EXPECT_EQ(id, 0);
    } else {
      ASSERT_NE(id, 0);
      EXPECT_EQ(a.db->get_record(id)->notes(), u"after");
    }
    EXPECT_EQ(account.finish_reasons.size(), finishes + (c.service_ended ? 1 : 0));
    if (c.service_ended) {
      EXPECT_EQ(account.finish_reasons.back(), u"cancel");
    }

    // The next syncs carry the change, and nothing appears twice.
    next_second();
    server_sync(a, account);
    server_sync(b, account);
    expect_copy_matches(a, account);
    EXPECT_EQ(a.live(wallet::kRecords), b.live(wallet::kRecords));
    std::size_t expected = 6 + 500 + (c.deletes ? 0 : 1) + (c.both_changed ? 1 : 0);
    EXPECT_EQ(a.live(wallet::kRecords).size(), expected);
    id = b.find_record(u"Changed during sync");
    if (c.deletes) {
      EXPECT_EQ(id, 0);
    } else {
      ASSERT_NE(id, 0);
      EXPECT_EQ(b.db->get_record(id)->notes(), u"after");
    }
  }
}

// A change made after the snapshot's content went to the service (while "end" is in flight, or
// in the gap before "sync_complete") is not in the service's copy: the bookkeeping must keep it a
// local change, or the next sync that only downloads replaces it.
TEST_F(ServerSync, ChangeMadeAsTheSyncEndsStaysALocalChange) {
  struct Case {
    const char* name;
    const char16_t* moment;  // a service command, or a call on the database
    bool earlier_edit;       // the sync uploads an earlier edit (and stores nothing locally)
    bool creates;            // the change creates a record instead of editing one
  } cases[] = {
      {"edit during end of an upload", u"end", true, false},
      {"edit during end of a quiet sync", u"end", false, false},
      {"record created during end of a quiet sync", u"end", false, true},
      {"edit just before sync_complete", u"sync_complete", true, false},
      {"edit just before sync_complete of a quiet sync", u"sync_complete", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeService account;
    Device a, b;
    a.add_record(2, u"so that a copy exists");
    server_sync(a, account);
    server_sync(b, account);
    server_sync(a, account);
    if (c.earlier_edit) {
      next_second();
      a.edit_record(1, u"earlier edit");
    }
    bool done = false;
    auto change = [&](std::u16string_view moment) {
      if (done || moment != c.moment) return;
      done = true;
      next_second();
      if (c.creates)
        a.add_record(3, u"created as the sync ended");
      else
        a.edit_record(2, u"edited as the sync ended");
    };
    account.before_command = [&](const JsonObject& command) {
      change(command.get_text(u"command"));
    };
    a.calls.before = change;
    SyncOutcome outcome = server_sync(a, account);
    account.before_command = nullptr;
    ASSERT_TRUE(done);
    EXPECT_FALSE(outcome.stored);
    EXPECT_NE(sync_needed_flags(a.versions, a.version(), false) & kLocalChanged, 0u);

    // The copy moves on elsewhere; this device's next sync must merge, not just download.
    next_second();
    b.edit_record(3, u"edited on b");
    server_sync(b, account);
    EXPECT_EQ(server_sync(a, account).changed, kLocalSideChanged | kRemoteSideChanged);
    server_sync(b, account);
    for (Device* device : {&a, &b}) {
      if (c.creates)
        EXPECT_NE(device->find_record(u"created as the sync ended"), 0);
      else
        EXPECT_EQ(device->db->get_record(2)->notes(), u"edited as the sync ended");
      EXPECT_EQ(device->db->get_record(3)->notes(), u"edited on b");
    }
    EXPECT_EQ(a.live(wallet::kRecords), b.live(wallet::kRecords));
  }
}

// Bookkeeping that counts the live version as synced although entries still wait for ids (kept
// while the wallet file that matched it was lost, say) must not let a download replace them.
TEST_F(ServerSync, PendingEntriesTheBookkeepingMissedAreMerged) {
  Device a, b;
  server_sync(a, service);
  server_sync(b, service);
  next_second();
  a.add_record(2, u"new on a");
  a.versions.dbv_syncl = a.version();
  next_second();
  b.add_record(3, u"new on b");
  server_sync(b, service);

  SyncOutcome outcome = server_sync(a, service);
  EXPECT_EQ(outcome.changed, kLocalSideChanged | kRemoteSideChanged);
  server_sync(b, service);
  for (Device* device : {&a, &b}) {
    EXPECT_NE(device->find_record(u"new on a"), 0);
    EXPECT_NE(device->find_record(u"new on b"), 0);
  }
  EXPECT_EQ(a.live(wallet::kRecords), b.live(wallet::kRecords));
  expect_quiet_sync(a);
}

// The account's id counters come from the service: a missing one, one inside the ids every
// wallet shares, or one so far past the wallet's entries that padding up to it could exhaust
// memory ends the sync with a clear error before anything is stored.
TEST_F(ServerSync, UnusableIdCountersEndTheSyncBeforeAnythingIsStored) {
  struct Case {
    const char* name;
    std::uint32_t pid_type, pid_record;
    bool new_record;
    bool refused;
  } cases[] = {
      {"missing record counter", 65, 0, false, true},
      {"type counter inside the shared ids", 64, 65, false, true},
      {"record counter at the largest id", 65, 0x7FFFFFF0, true, true},
      {"record counter just too far past the records", 65, 7 + 1 + kMaxIdGap, true, true},
      {"far counter while nothing needs an id", 65, 0x7FFFFFF0, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeService account;
    account.pid_type = c.pid_type;
    account.pid_record = c.pid_record;
    Device a;
    next_second();
    a.edit_record(1, u"edited");
    if (c.new_record) a.add_record(2, u"new");
    auto before = a.db->store();
    try {
      server_sync(a, account);
      EXPECT_FALSE(c.refused) << "the sync went through";
      EXPECT_EQ(account.copies_stored, 1);
    } catch (const wallet::WalletError& e) {
      EXPECT_TRUE(c.refused) << e.full_text_utf8();
      EXPECT_EQ(e.code(), u"InvalidIdCounter");
      EXPECT_EQ(account.copies_stored, 0);
      EXPECT_EQ(a.db->store(), before);
      EXPECT_EQ(account.finish_reasons, std::vector<std::u16string>{u"cancel"});
    }
  }
}

// A peer that announces or sends more than the largest copy ends the sync before the bytes are
// kept.
TEST_F(ServerSync, DownloadPastTheLargestCopyIsRefused) {
  // A peer whose copy is endless: every "get" answers one more chunk.
  class EndlessPeer : public SyncChannel {
   public:
    JsonObject stat;
    JsonObject first_get;
    std::u16string chunk;
    int gets = 0;
    std::u16string finished;

    JsonObject send_command(const JsonObject& command) override {
      if (command.get_text(u"command") == u"stat") return stat;
      if (command.get_text(u"command") != u"get") throw PeerError(u"InvalidContext");
      JsonObject answer = gets++ == 0 ? first_get : JsonObject();
      answer.set_text(u"data", chunk);
      answer.set_bool(u"next", true);
      return answer;
    }
    void report_ids(const JsonObject&) override {}
    void finish(std::u16string_view reason) override { finished = reason; }
  };
  const std::u16string too_large = widen(std::to_string(kMaxStreamBytes + 1));
  struct Case {
    const char* name;
    bool with_server;
    std::size_t limit;
    JsonObject stat, first_get;
    int gets;  // "get" requests before the sync ends
  } cases[] = {
      {"size in the stat answer past the largest copy",
       true,
       kMaxStreamBytes,
       {{u"version", u"3"}, {u"size", too_large}},
       {},
       0},
      {"size in the first chunk past the largest copy",
       false,
       kMaxStreamBytes,
       {{u"version", u"3"}},
       {{u"size", too_large}},
       1},
      {"bytes beyond the limit", false, 10, {{u"version", u"3"}}, {}, 4},  // 3 bytes a chunk
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Device a;
    next_second();
    a.add_record(2, u"local");
    EndlessPeer peer;
    peer.stat = c.stat;
    peer.first_get = c.first_get;
    peer.chunk = u"AAAA";
    SyncMasterParams params;
    params.with_server = c.with_server;
    params.pid_type = params.pid_record = 65;
    params.max_stream_bytes = c.limit;
    SyncControl control;
    SyncMaster master(peer, a.database, params, control);
    auto before = a.db->store();
    try {
      master.run();
      ADD_FAILURE() << "took the endless copy";
    } catch (const wallet::WalletError& e) {
      EXPECT_EQ(e.code(), u"SyncDataTooLarge");
    }
    EXPECT_EQ(peer.gets, c.gets);
    EXPECT_EQ(peer.finished, u"cancel");
    EXPECT_EQ(a.db->store(), before);
  }
}

TEST_F(ServerSync, StandardExceptionsArriveAsStdErrorAndCancelTheSync) {
  Device a;
  next_second();
  a.add_record(2, u"local");
  a.calls.before = [](std::u16string_view call) {
    if (call == u"get_database") throw std::bad_alloc();
  };
  EXPECT_THROW(server_sync(a, service), StdError);
  EXPECT_EQ(service.finish_reasons, std::vector<std::u16string>{u"cancel"});
  EXPECT_EQ(service.copies_stored, 0);
}

TEST_F(ServerSync, PreviousKeyReadsTheOldCopyUntilASyncCompletes) {
  Device a(u"old password"), b(u"old password");
  server_sync(a, service);
  server_sync(b, service);
  next_second();
  b.add_record(2, u"written under the old password");
  server_sync(b, service);

  next_second();
  ASSERT_TRUE(a.db->change_password(u"old password", u"new password", true));
  a.add_record(3, u"after the change");
  SyncOutcome outcome = server_sync(a, service);
  EXPECT_EQ(outcome.changed, kLocalSideChanged | kRemoteSideChanged);
  EXPECT_NE(a.find_record(u"written under the old password"), 0);
  EXPECT_EQ(a.db->previous_key(), nullptr);
  // The copy is now under the new password: the device still on the old one cannot read it.
  EXPECT_NO_THROW(service.read_copy(wallet::derive_key(u"new password")));
  try {
    server_sync(b, service);
    ADD_FAILURE() << "read a copy under another password";
  } catch (const wallet::WalletError& e) {
    EXPECT_EQ(e.code(), u"ServerDBInvalidKey");
  }
  EXPECT_EQ(service.finish_reasons.back(), u"cancel");
  EXPECT_EQ(b.find_record(u"after the change"), 0);
}

TEST_F(ServerSync, WithoutThePreviousKeyTheOldCopyIsUnreadable) {
  Device a(u"old password"), b(u"old password");
  b.add_record(2, u"written under the old password");
  server_sync(b, service);
  next_second();
  ASSERT_TRUE(a.db->change_password(u"old password", u"new password", false));
  auto before = a.live(wallet::kRecords);
  try {
    server_sync(a, service);
    ADD_FAILURE() << "read a copy under another password";
  } catch (const wallet::WalletError& e) {
    EXPECT_EQ(e.code(), u"ServerDBInvalidKey");
  }
  EXPECT_EQ(a.live(wallet::kRecords), before);
}

TEST_F(ServerSync, CopyReplacedDuringTheSyncIsNotOverwritten) {
  Device a, b;
  server_sync(a, service);
  server_sync(b, service);
  next_second();
  a.add_record(2, u"from a");
  b.add_record(3, u"from b");
  bool done = false;
  service.before_command = [&](const JsonObject& command) {
    if (done || command.get_text(u"command") != u"end") return;
    done = true;
    server_sync(b, service);
  };
  auto version = a.version();
  try {
    server_sync(a, service);
    ADD_FAILURE() << "overwrote a copy it had not seen";
  } catch (const PeerError& e) {
    EXPECT_EQ(e.code(), u"CopyChanged");
  }
  EXPECT_EQ(a.version(), version);
  EXPECT_EQ(service.finish_reasons.back(), u"cancel");
  server_sync(a, service);
  EXPECT_NE(a.find_record(u"from a"), 0);
  EXPECT_NE(a.find_record(u"from b"), 0);
  expect_copy_matches(a);
}

TEST_F(ServerSync, CancelStopsBeforeTheNextCommandAndStoresNothing) {
  Device a, b;
  b.add_record(3, u"from b");
  server_sync(b, service);
  next_second();
  a.add_record(2, u"local");
  bool cancel = false;
  service.before_command = [&](const JsonObject& command) {
    if (command.get_text(u"command") == u"get") cancel = true;
  };
  SyncControl control({}, [&] { return cancel; });
  auto before = a.db->store();
  EXPECT_THROW(server_sync(a, service, control), OperationCanceled);
  EXPECT_EQ(a.db->store(), before);
  EXPECT_EQ(service.finish_reasons.back(), u"cancel");
  EXPECT_EQ(service.copies_stored, 1);
}

TEST_F(ServerSync, ProgressFollowsTheChunksOfAnUpload) {
  Device a;
  next_second();
  add_bulky_records(a, 400);
  std::vector<std::pair<std::u16string, std::int32_t>> reports;
  SyncControl control([&](std::u16string_view text, std::int32_t ratio) {
    reports.emplace_back(std::u16string(text), ratio);
  });
  server_sync(a, service, control);
  std::vector<std::int32_t> sending;
  for (const auto& [text, ratio] : reports)
    if (text == u"Sending") sending.push_back(ratio);
  ASSERT_GE(sending.size(), 3u);  // the start and at least two chunks
  EXPECT_EQ(sending.front(), 0);
  EXPECT_EQ(sending.back(), 1024);
  EXPECT_TRUE(std::is_sorted(sending.begin(), sending.end()));
  EXPECT_EQ(reports.front(), std::make_pair(std::u16string(u"Updating..."), -1));
  EXPECT_EQ(reports.back(), std::make_pair(std::u16string(u"Completing..."), -1));
}

}  // namespace
}  // namespace tovr::sync::test
