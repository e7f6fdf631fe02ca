#pragma once
// The sync's access to the live database. A sync never touches the live database itself: it asks
// the database's owner, through these calls, for snapshots and hands the result back. In the
// session each call runs on the user-interface thread (a blocking call from the sync's worker);
// WalletSyncDatabase is the code those calls run, and what tests and simulations use directly.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "sync/snapshot.h"
#include "sync/versions.h"
#include "wallet/crypto.h"

namespace tovr::wallet {
class WalletDB;
}  // namespace tovr::wallet

namespace tovr::sync {

class SyncDatabase {
 public:
  virtual ~SyncDatabase() = default;
  /// "get_db_stat": the live database's version and modified into the snapshot.
  virtual void get_db_stat(SyncSnapshot& snapshot) = 0;
  /// "check_db_stat": WalletError "DatabaseModified" unless the live database still has the
  /// snapshot's version and modified.
  virtual void check_db_stat(const SyncSnapshot& snapshot) = 0;
  /// "get_database": checked as check_db_stat, then the live content copied into the snapshot.
  virtual void get_database(SyncSnapshot& snapshot) = 0;
  /// "put_database": checked as check_db_stat, then the live content replaced by the snapshot's
  /// (the version goes up by one and modified becomes now; both are written back into the
  /// snapshot), and the live objects with pending ids renumbered through local_ids. When the live
  /// database changed meanwhile ("DatabaseModified"), its pending entries still take the ids
  /// local_ids gives them (the peer stored the result with those ids), and the error follows.
  /// The stored content is saved at once: a slave answers "end" only once what it stored is on
  /// its disk, and a save that fails is this call's error (the content stays replaced, and the
  /// snapshot holds its new version).
  virtual void put_database(SyncSnapshot& snapshot, const IdMapping& local_ids) = 0;
  /// "record_claimed_ids": the service granted the ids local_ids gives this device's pending
  /// entries (the sync's claim), and the peer may store them under those ids from "end" on. The
  /// live database keeps them with its content (WalletDB::record_claimed_ids) and is saved at
  /// once, so that a sync cut off from here on (a lost answer, a crash) still gives the entries
  /// those ids (settle_claimed_ids). A failed save is this call's error; the sync then ends
  /// before "end". Empty lists drop the claim (the peer refused "end"), saved the same way.
  virtual void record_claimed_ids(const IdMapping& local_ids) = 0;
  /// "settle_claimed_ids": pending entries take the ids recorded by record_claimed_ids and not
  /// yet settled by a stored result (WalletDB::settle_claimed_ids). Every sync does this before
  /// anything else, and a master whose sync ends without storing after it recorded a claim does
  /// it at once.
  virtual void settle_claimed_ids() = 0;
  /// "sync_complete": the sync ended well. peer_state holds "version", "modified" and "size" of
  /// the service's copy as the sync left it, and "local_version": the version of the local
  /// content that copy matches (the snapshot's, after "put_database" the stored one; a live
  /// version that differs is a change the copy lacks). A server sync (with_server) saves the
  /// wallet file first (so that a persisted bookkeeping is never ahead of the file; a failed save
  /// is this call's error and changes nothing), then keeps them as the version bookkeeping
  /// (ClientError when "local_version" is missing) and, when the live version is still
  /// "local_version" (no edit and no password change since), lets the database forget its
  /// previous master key.
  virtual void sync_complete(const service::JsonObject& peer_state, bool with_server) = 0;
  /// The current master key, and the key before the last master-password change while the
  /// database keeps it.
  virtual wallet::Key current_key() = 0;
  virtual std::optional<wallet::Key> previous_key() = 0;
};

/// The database stream of store under the database's current master key.
std::string encode_for_peer(SyncDatabase& database, const wallet::DatabaseStore& store);
/// Reads a stream received from the peer into snapshot (keeping its version and modified) with
/// the database's current master key, and when that fails with WalletError "InvalidKey", with the
/// previous key if the database still keeps one. Errors as decode_database.
void decode_from_peer(SyncDatabase& database, std::string_view bytes, SyncSnapshot& snapshot);

/// The calls on a WalletDB, run on the database's thread.
class WalletSyncDatabase : public SyncDatabase {
 public:
  /// db and versions are not owned and must outlive this object. versions_changed, when set, is
  /// called after sync_complete changed the bookkeeping (the session then saves its state).
  WalletSyncDatabase(wallet::WalletDB& db, SyncVersions& versions,
                     std::function<void()> versions_changed = {});

  void get_db_stat(SyncSnapshot& snapshot) override;
  void check_db_stat(const SyncSnapshot& snapshot) override;
  void get_database(SyncSnapshot& snapshot) override;
  void put_database(SyncSnapshot& snapshot, const IdMapping& local_ids) override;
  void record_claimed_ids(const IdMapping& local_ids) override;
  void settle_claimed_ids() override;
  void sync_complete(const service::JsonObject& peer_state, bool with_server) override;
  wallet::Key current_key() override;
  std::optional<wallet::Key> previous_key() override;

 private:
  wallet::WalletDB& db_;
  SyncVersions& versions_;
  std::function<void()> versions_changed_;
};

}  // namespace tovr::sync
