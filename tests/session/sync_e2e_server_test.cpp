// Server sync end to end: sessions sync their wallets with the account's copy on tovrin-service.
#include <gtest/gtest.h>

#include <random>

#include "core/text.h"
#include "sync/versions.h"
#include "sync_e2e_support.h"
#include "wallet/builtins.h"
#include "wallet/store_lines.h"

namespace tovr::wallet::test {
namespace {

using ServerSyncE2E = SyncE2E;

// Records whose notes do not compress, so that the database stream needs several chunks.
void add_bulky_records(Device& wallet, int count) {
  std::mt19937 rng(11);
  for (int i = 0; i < count; ++i) {
    std::u16string notes;
    for (int k = 0; k < 160; ++k) notes.push_back(static_cast<char16_t>(u'a' + rng() % 26));
    wallet.add_record(1, u"bulk " + widen(std::to_string(i)), notes);
  }
}

std::size_t pending_count(WalletDB& db) {
  return db.store().list(kTypes, kPending).size() + db.store().list(kRecords, kPending).size();
}

// A sync right after a completed one finds nothing changed and moves no data: the local
// database and the account's copy keep their versions.
void expect_quiet_sync(SyncDevice& device) {
  const std::uint32_t version = device.db().store().version;
  const std::int32_t copy_version = device.dbv_syncs();
  const std::size_t from = device.statuses.size();
  ASSERT_EQ(device.sync(), status::kFinished) << device.error_text();
  EXPECT_FALSE(device.moved_data_since(from));
  EXPECT_EQ(device.db().store().version, version);
  EXPECT_EQ(device.dbv_syncs(), copy_version);
  EXPECT_EQ(device.dbv_server(), copy_version);  // as the sign-in saw it
  EXPECT_EQ(device.sync_needed_flags(), 0u);
}

TEST_F(ServerSyncE2E, FirstSyncUploadsAndTheNextIsQuiet) {
  struct Case {
    const char* what;
    int new_records;  // added before the first sync, pending until it gives them ids
  };
  // A wallet that was never changed has nothing to upload; one whose shared entries changed
  // uploads without storing anything locally.
  for (const Case& c : {Case{"a shared record edited", 0}, Case{"new records", 2}}) {
    SCOPED_TRACE(c.what);
    new_account();
    SyncDevice& device = add_device();
    ASSERT_NO_FATAL_FAILURE(sign_up(device));
    device.wallet().edit_record(1, u"edited offline");
    for (int i = 0; i < c.new_records; ++i)
      device.wallet().add_record(1, u"offline " + widen(std::to_string(i)));
    const std::uint32_t version = device.db().store().version;
    const auto names = record_names(device.db());
    EXPECT_NE(device.sync_needed_flags() & sync::kLocalChanged, 0u);

    device.set_sync_hint(true);  // the settings were loaded: one automatic sync is due
    const std::size_t from = device.statuses.size();
    ASSERT_EQ(device.sync(), status::kFinished) << device.error_text();
    EXPECT_FALSE(device.sync_hint());
    const auto texts = device.progress_since(from);
    for (std::u16string_view expected :
         {u"Connecting...", u"Connected", u"Requesting Sync...", u"Working with Server",
          u"Updating...", u"Sending", u"Completing..."})
      EXPECT_NE(std::find(texts.begin(), texts.end(), expected), texts.end())
          << to_system_utf8(expected);
    EXPECT_EQ(std::find(texts.begin(), texts.end(), u"Receiving"), texts.end());

    // Stored locally only when pending entries got ids, from the account's counters.
    EXPECT_EQ(pending_count(device.db()), 0u);
    EXPECT_EQ(device.db().store().version, version + (c.new_records ? 1 : 0));
    EXPECT_EQ(record_names(device.db()), names);
    if (c.new_records) {
      EXPECT_NE(device.wallet().find_record(u"offline 1"), 0);
    }
    for (std::int32_t id : device.db().ids(kRecords)) EXPECT_LT(id, 65 + c.new_records);

    // The bookkeeping: the copy the upload made, and the local version after the sync.
    EXPECT_EQ(device.dbv_syncs(), 1);
    EXPECT_EQ(device.dbv_server(), 1);
    EXPECT_EQ(device.dbv_syncl(), static_cast<std::int32_t>(device.db().store().version));
    EXPECT_NE(device.auth_state().get_int(u"sdb_size"), 0);
    EXPECT_EQ(device.sync_needed_flags(), 0u);
    ASSERT_NO_FATAL_FAILURE(expect_quiet_sync(device));
  }
}

TEST_F(ServerSyncE2E, OfflineAdditionsOnBothSidesAllSurviveAndIdenticalOnesOnce) {
  SyncDevice& a = add_device();
  ASSERT_NO_FATAL_FAILURE(sign_up(a));
  ASSERT_EQ(a.sync(), status::kFinished) << a.error_text();
  SyncDevice& b = add_device();
  ASSERT_NO_FATAL_FAILURE(sign_in(b));
  ASSERT_EQ(b.sync(), status::kFinished) << b.error_text();

  // Both add entries offline, one of them identical on both.
  a.wallet().add_record(2, u"from a", u"a's notes");
  a.wallet().add_record(3, u"on both", u"same notes");
  const std::int32_t type_a = a.wallet().add_type(u"Type of a", {u"Code"});
  a.wallet().add_record(type_a, u"typed on a");
  b.wallet().add_record(3, u"on both", u"same notes");
  b.wallet().add_record(4, u"from b", u"b's notes");

  ASSERT_EQ(a.sync(), status::kFinished) << a.error_text();
  // The other device learns of the newer copy when it signs in.
  ASSERT_NO_FATAL_FAILURE(sign_in(b));
  EXPECT_EQ(b.sync_needed_flags() & (sync::kLocalChanged | sync::kServerChanged),
            sync::kLocalChanged | sync::kServerChanged);
  std::size_t from = b.statuses.size();
  ASSERT_EQ(b.sync(), status::kFinished) << b.error_text();
  const auto texts = b.progress_since(from);
  EXPECT_NE(std::find(texts.begin(), texts.end(), u"Merging..."), texts.end());
  ASSERT_EQ(a.sync(), status::kFinished) << a.error_text();

  EXPECT_EQ(a.wallet().live(kTypes), b.wallet().live(kTypes));
  EXPECT_EQ(a.wallet().live(kRecords), b.wallet().live(kRecords));
  const auto names = record_names(a.db());
  EXPECT_EQ(names.count(u"on both"), 1u);
  EXPECT_EQ(names.count(u"from a"), 1u);
  EXPECT_EQ(names.count(u"from b"), 1u);
  // The record keeps its new type under the type's new id.
  const std::int32_t typed = b.wallet().find_record(u"typed on a");
  ASSERT_NE(typed, 0);
  EXPECT_EQ(b.db().get_type(b.db().get_record(typed)->type_id())->name(), u"Type of a");
  EXPECT_EQ(pending_count(a.db()) + pending_count(b.db()), 0u);

  ASSERT_NO_FATAL_FAILURE(expect_quiet_sync(a));
  ASSERT_NO_FATAL_FAILURE(expect_quiet_sync(b));
}

TEST_F(ServerSyncE2E, LargeWalletWithNothingToSendMovesNoData) {
  // A sync with nothing to send costs a "stat", whatever the wallet's size; and a sync that
  // stored an upload leaves nothing to send.
  SyncDevice& device = add_device();
  ASSERT_NO_FATAL_FAILURE(sign_up(device));
  for (int i = 0; i < 10'000; ++i)
    device.wallet().add_record(1 + i % 5, u"record " + widen(std::to_string(i)), u"notes");
  ASSERT_EQ(device.sync(), status::kFinished) << device.error_text();
  EXPECT_EQ(device.db().ids(kRecords).size(), 10'000u + kSampleRecordCount);
  ASSERT_NO_FATAL_FAILURE(expect_quiet_sync(device));
}

TEST_F(ServerSyncE2E, EditDuringTransferEndsInDatabaseModifiedAndKeepsTheEdit) {
  SyncDevice& a = add_device();
  ASSERT_NO_FATAL_FAILURE(sign_up(a));
  add_bulky_records(a.wallet(), 400);
  SyncDevice& b = add_device();
  ASSERT_NO_FATAL_FAILURE(sign_in(b));

  // Each chunk of a transfer is preceded by a check that the live database did not change; the
  // edit comes after the first chunk moved.
  auto edit_before_second_chunk = [](SyncDevice& device, std::u16string name) {
    auto checks = std::make_shared<int>(0);
    device.before_call = [&device, checks, name](const std::u16string& call) {
      if (call != u"check_db_stat" || ++*checks != 2) return;
      device.wallet().add_record(1, name, u"edited while syncing");
    };
  };
  struct Case {
    const char* what;
    SyncDevice& device;
    const char16_t* edit;
    const char16_t* transfer;
  };
  for (const Case& c : {Case{"upload", a, u"edit on a", u"Sending"},
                        Case{"download", b, u"edit on b", u"Receiving"}}) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(sign_in(c.device));
    const std::int32_t copy_version = c.device.dbv_server();
    edit_before_second_chunk(c.device, c.edit);
    std::size_t from = c.device.statuses.size();
    ASSERT_EQ(c.device.sync(), status::kFailed);
    EXPECT_EQ(c.device.error_text(), "WalletError/DatabaseModified");
    EXPECT_EQ(c.device.error(0).message(),
              u"Sync was canceled because data was modified while syncing");
    const auto texts = c.device.progress_since(from);
    EXPECT_GE(std::count(texts.begin(), texts.end(), std::u16string(c.transfer)), 1);
    // The edit stays; nothing of the sync was stored on either side.
    EXPECT_NE(c.device.wallet().find_record(c.edit), 0);
    c.device.before_call = nullptr;
    ASSERT_NO_FATAL_FAILURE(sign_in(c.device));
    EXPECT_EQ(c.device.dbv_server(), copy_version);

    ASSERT_EQ(c.device.sync(), status::kFinished) << c.device.error_text();
  }
  ASSERT_EQ(a.sync(), status::kFinished) << a.error_text();
  EXPECT_EQ(a.wallet().live(kRecords), b.wallet().live(kRecords));
  EXPECT_NE(a.wallet().find_record(u"edit on b"), 0);
  EXPECT_NE(b.wallet().find_record(u"edit on a"), 0);
}

TEST_F(ServerSyncE2E, OldCopyStillReadsAfterAMasterPasswordChange) {
  SyncDevice& a = add_device(100, u"old master");
  ASSERT_NO_FATAL_FAILURE(sign_up(a));
  ASSERT_EQ(a.sync(), status::kFinished) << a.error_text();
  SyncDevice& b = add_device(100, u"old master");
  ASSERT_NO_FATAL_FAILURE(sign_in(b));
  b.wallet().add_record(1, u"from b");
  ASSERT_EQ(b.sync(), status::kFinished) << b.error_text();

  // a changes its password; the account's copy is still under the old one.
  ASSERT_TRUE(a.db().change_password(u"old master", u"new master", true));
  a.wallet().add_record(1, u"from a");
  ASSERT_EQ(a.sync(), status::kFinished) << a.error_text();
  EXPECT_NE(a.wallet().find_record(u"from b"), 0);
  EXPECT_EQ(a.db().previous_key(), nullptr);  // forgotten once a server sync completed

  // The copy is now under the new password, which b does not know.
  ASSERT_NO_FATAL_FAILURE(sign_in(b));
  ASSERT_EQ(b.sync(), status::kFailed);
  EXPECT_EQ(b.error_text(), "WalletError/ServerDBInvalidKey");
  EXPECT_EQ(b.wallet().find_record(u"from a"), 0);
}

TEST_F(ServerSyncE2E, WalletFileIsSavedBeforeTheBookkeepingIsPersisted) {
  SyncDevice& device = add_device();
  ASSERT_NO_FATAL_FAILURE(sign_up(device));
  device.wallet().add_record(1, u"new");
  device.db().save();

  // A sync whose result cannot be saved: it fails, and the persisted bookkeeping stays behind.
  const std::int32_t syncl = device.dbv_syncl();
  device.wallet().files.fail_saves = true;
  ASSERT_EQ(device.sync(), status::kFailed);
  EXPECT_EQ(device.error(0).class_name(), u"FileError");
  EXPECT_EQ(device.dbv_syncl(), syncl);
  device.set_auth_dirty();
  device.save_auth_state_now();
  for (const auto& p : device.persisted) EXPECT_EQ(p.dbv_syncl, syncl);

  // Saved, the sync completes; every persisted dbv_syncl is a version the file already had.
  device.wallet().files.fail_saves = false;
  ASSERT_EQ(device.sync(), status::kFinished) << device.error_text();
  EXPECT_FALSE(device.db().is_dirty());
  ASSERT_FALSE(device.persisted.empty());
  EXPECT_EQ(device.persisted.back().dbv_syncl,
            static_cast<std::int32_t>(device.db().store().version));
  for (const auto& p : device.persisted)
    EXPECT_LE(static_cast<std::uint32_t>(p.dbv_syncl), p.file_version);
  ASSERT_NO_FATAL_FAILURE(expect_quiet_sync(device));
}

}  // namespace
}  // namespace tovr::wallet::test
