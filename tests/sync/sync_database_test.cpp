// The sync calls on a live WalletDB: snapshots, the checks against edits made meanwhile, storing a
// merged result with renumbered live objects, and the version bookkeeping of a completed sync.
#include <gtest/gtest.h>

#include "core/text.h"
#include "support/fake_clock.h"
#include "sync/sync_test_peers.h"
#include "wallet/object_line.h"

namespace tovr::sync::test {
namespace {

class SyncDatabaseCalls : public ::testing::Test {
 protected:
  void next_second() { clock.set_utc(clock.utc_seconds() + 1); }

  tovr::test::FakeClock clock{1'700'000'000};
  Device device;
};

TEST_F(SyncDatabaseCalls, SnapshotsAreRefusedOnceTheDatabaseChanged) {
  next_second();
  device.add_record(2, u"first");
  SyncSnapshot snapshot;
  device.database.get_db_stat(snapshot);
  EXPECT_EQ(snapshot.store.version, device.version());
  EXPECT_TRUE(snapshot.store.list(wallet::kRecords, wallet::kPending).empty());
  EXPECT_NO_THROW(device.database.check_db_stat(snapshot));
  device.database.get_database(snapshot);
  EXPECT_EQ(snapshot.store, device.db->store());

  next_second();
  device.add_record(2, u"second");
  for (auto call : {+[](Device&d, SyncSnapshot&s) { d.database.check_db_stat(s); },
                    +[](Device&d, SyncSnapshot&s) { d.database.get_database(s); },
                    +[](Device&d, SyncSnapshot&s) { d.database.put_database(s, IdMapping{}); }}) {
    try {
      call(device, snapshot);
      ADD_FAILURE() << "accepted a stale snapshot";
    } catch (const wallet::WalletError& e) {
      EXPECT_EQ(e.code(), u"DatabaseModified");
    }
  }
  EXPECT_NE(device.find_record(u"second"), 0);
}

TEST_F(SyncDatabaseCalls, PutDatabaseRenumbersLiveObjects) {
  next_second();
  std::int32_t type_id = device.add_type(u"Club", {u"Member"});
  wallet::Ref<wallet::Record> held = device.db->new_record(type_id);
  held->set_name(u"held by an editor");
  held->commit();
  ASSERT_TRUE(wallet::is_pending_id(held->id()));

  SyncSnapshot snapshot;
  device.database.get_db_stat(snapshot);
  device.database.get_database(snapshot);
  SyncMerge merge(snapshot.store, 65, 70);
  ASSERT_TRUE(merge.update_pass());
  std::uint32_t version = device.version();
  device.database.put_database(snapshot, merge.mapping(SyncMerge::kLocal));
  EXPECT_EQ(held->id(), 70);
  EXPECT_EQ(held->type_id(), 65);
  EXPECT_EQ(device.version(), version + 1);
  EXPECT_EQ(snapshot.store.version, device.version());
  EXPECT_EQ(wallet::record_type_id(device.db->object_line(wallet::kRecords, 70)), 65);
}

// Live objects follow their entries only through a map that describes the pending list being
// replaced; one that does not (or none) leaves them new objects, which a commit adds as entries of
// their own instead of overwriting whatever now holds their old pending position.
TEST_F(SyncDatabaseCalls, PutDatabaseUsesOnlyAMapThatFits) {
  struct Case {
    const char* name;
    std::vector<std::int32_t> record_map;  // for the one pending record
    bool follows;
  } cases[] = {
      {"fitting map", {65}, true},
      {"no map", {}, false},
      {"map for another pending list", {65, 66}, false},
      {"id past the committed list", {66}, false},
      {"pending id", {static_cast<std::int32_t>(wallet::kPendingBit)}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Device d;
    next_second();
    wallet::Ref<wallet::Record> editor = d.db->new_record(2);
    editor->set_name(u"new");
    editor->commit();
    wallet::WalletObj::make_editable(editor);

    SyncSnapshot snapshot;
    d.database.get_db_stat(snapshot);
    d.database.get_database(snapshot);
    SyncMerge merge(snapshot.store, 65, 65);
    ASSERT_TRUE(merge.update_pass());
    unsigned told = 0;
    struct Monitor : wallet::WalletDBMonitor {
      unsigned& changes;
      explicit Monitor(unsigned& c) : changes(c) {}
      void on_db_changed(unsigned c, wallet::WalletDB*) override { changes = c; }
    } monitor(told);
    d.db->set_monitor(&monitor);
    IdMapping ids;
    ids.of(wallet::kRecords) = c.record_map;
    d.database.put_database(snapshot, ids);
    d.db->set_monitor(nullptr);
    EXPECT_EQ(told, c.follows ? wallet::kTypesChanged | wallet::kRecordsChanged
                              : wallet::kEverythingChanged);
    EXPECT_EQ(editor->id(), c.follows ? 65 : 0);

    // A record created now takes the first pending position again.
    next_second();
    std::int32_t later = d.add_record(3, u"created after the sync", u"later");
    ASSERT_TRUE(wallet::is_pending_id(later));
    editor->set_notes(u"edited in the open editor");
    editor->commit();
    EXPECT_EQ(d.db->get_record(later)->notes(), u"later");
    EXPECT_EQ(d.db->get_record(65)->notes(), c.follows ? u"edited in the open editor" : u"");
    EXPECT_EQ(d.db->get_record(editor->id())->notes(), u"edited in the open editor");
  }
}

// The peer stored the merged result, but the user changed the database meanwhile: the new entries
// take the ids the peer holds them under, with the user's latest changes, and live objects follow.
TEST_F(SyncDatabaseCalls, RefusedPutStillGivesPendingEntriesTheirIds) {
  next_second();
  std::int32_t type_id = device.add_type(u"Club", {u"Member"});
  wallet::Ref<wallet::Record> held = device.db->new_record(type_id);
  held->set_name(u"edited meanwhile");
  held->commit();
  std::int32_t deleted = device.add_record(2, u"deleted meanwhile");

  SyncSnapshot snapshot;
  device.database.get_db_stat(snapshot);
  device.database.get_database(snapshot);
  SyncMerge merge(snapshot.store, 65, 65);
  ASSERT_TRUE(merge.update_pass());

  next_second();
  wallet::WalletObj::make_editable(held);
  held->set_notes(u"after the snapshot");
  held->commit();
  device.delete_record(deleted);
  std::int32_t added = device.add_record(3, u"added meanwhile");
  std::uint32_t version = device.version();

  try {
    device.database.put_database(snapshot, merge.mapping(SyncMerge::kLocal));
    ADD_FAILURE() << "stored over a changed database";
  } catch (const wallet::WalletError& e) {
    EXPECT_EQ(e.code(), u"DatabaseModified");
  }
  EXPECT_EQ(device.version(), version + 1);
  EXPECT_EQ(held->id(), 65);
  EXPECT_EQ(held->type_id(), 65);
  const wallet::DatabaseStore& store = device.db->store();
  EXPECT_EQ(store.list(wallet::kTypes, wallet::kCommitted).size(), 65u);
  EXPECT_EQ(store.list(wallet::kRecords, wallet::kCommitted).size(), 66u);
  EXPECT_EQ(device.db->get_record(65)->notes(), u"after the snapshot");
  EXPECT_EQ(wallet::record_type_id(store.list(wallet::kRecords, wallet::kCommitted)[64]), 65);
  EXPECT_EQ(store.list(wallet::kRecords, wallet::kCommitted)[65].front(),
            '#');  // the deletion keeps its id
  // Entries made after the snapshot stay pending at their positions.
  EXPECT_TRUE(wallet::is_pending_id(added));
  EXPECT_EQ(device.db->get_record(added)->name(), u"added meanwhile");
}

TEST_F(SyncDatabaseCalls, SyncCompleteKeepsTheBookkeepingOfServerSyncsOnly) {
  ASSERT_TRUE(device.db->change_password(u"master password", u"new", true));
  ASSERT_NE(device.db->previous_key(), nullptr);
  int told = 0;
  WalletSyncDatabase calls(*device.db, device.versions, [&] { ++told; });
  next_second();
  device.add_record(2, u"edited since the snapshot the peer matches");
  const std::uint32_t snapshot_version = device.version() - 1;
  JsonObject peer{{u"version", u"12"},
                  {u"modified", u"1700000100"},
                  {u"size", u"4096"},
                  {u"local_version", widen(std::to_string(snapshot_version))}};

  calls.sync_complete(peer, false);
  EXPECT_EQ(device.versions, SyncVersions());
  EXPECT_NE(device.db->previous_key(), nullptr);
  EXPECT_EQ(told, 0);

  calls.sync_complete(peer, true);
  EXPECT_EQ(device.versions.dbv_syncs, 12u);
  EXPECT_EQ(device.versions.dbv_server, 12u);
  EXPECT_EQ(device.versions.dbv_syncl, snapshot_version);
  EXPECT_NE(sync_needed_flags(device.versions, device.version(), false) & kLocalChanged, 0u);
  EXPECT_EQ(device.versions.sdb_modified, 1700000100u);
  EXPECT_EQ(device.versions.sdb_size, 4096);
  EXPECT_EQ(told, 1);
}

TEST_F(SyncDatabaseCalls, ThePreviousKeyGoesOnlyWhenTheCopyIsUnderTheCurrentOne) {
  WalletSyncDatabase calls(*device.db, device.versions);
  const auto synced_at = [](std::uint32_t local_version) {
    return JsonObject{{u"version", u"12"},
                      {u"modified", u"1700000100"},
                      {u"size", u"4096"},
                      {u"local_version", widen(std::to_string(local_version))}};
  };
  // The password changed after the sync's last check: the copy is still under the old key.
  const std::uint32_t snapshot_version = device.version();
  ASSERT_TRUE(device.db->change_password(u"master password", u"new", true));
  calls.sync_complete(synced_at(snapshot_version), true);
  EXPECT_NE(device.db->previous_key(), nullptr);

  // A sync that stored the current content leaves no copy under the old key.
  calls.sync_complete(synced_at(device.version()), true);
  EXPECT_EQ(device.db->previous_key(), nullptr);
}

}  // namespace
}  // namespace tovr::sync::test
