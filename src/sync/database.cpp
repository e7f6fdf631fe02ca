#include "sync/database.h"

#include "core/errors.h"
#include "sync/errors.h"
#include "sync/stream.h"
#include "wallet/wallet_db.h"

namespace tovr::sync {

namespace {
// Keys leave the database only for as long as one encryption or decryption takes.
struct KeyCopy {
  wallet::Key key;
  ~KeyCopy() { wallet::wipe_key(key); }
};
}  // namespace

std::string encode_for_peer(SyncDatabase& database, const wallet::DatabaseStore& store) {
  KeyCopy current{database.current_key()};
  return encode_database(store, current.key);
}

void decode_from_peer(SyncDatabase& database, std::string_view bytes, SyncSnapshot& snapshot) {
  {
    KeyCopy current{database.current_key()};
    try {
      decode_database(bytes, current.key, snapshot);
      return;
    } catch (const wallet::WalletError& e) {
      if (e.code() != wallet::error_code::kInvalidKey) throw;
    }
  }
  std::optional<wallet::Key> previous = database.previous_key();
  if (!previous) throw wallet::WalletError(wallet::error_code::kInvalidKey);
  KeyCopy old{*previous};
  wallet::wipe_key(*previous);
  decode_database(bytes, old.key, snapshot);
}

unsigned sync_needed_flags(const SyncVersions& versions, std::uint32_t db_version, bool db_dirty) {
  unsigned flags = db_dirty ? kDatabaseDirty : 0;
  if (versions.dbv_server == 0) {
    if (db_version != 0) flags |= kLocalChanged;
  } else {
    if (db_version != versions.dbv_syncl) flags |= kLocalChanged;
    if (versions.dbv_syncs != versions.dbv_server) flags |= kServerChanged;
  }
  return flags;
}

WalletSyncDatabase::WalletSyncDatabase(wallet::WalletDB& db, SyncVersions& versions,
                                       std::function<void()> versions_changed)
    : db_(db), versions_(versions), versions_changed_(std::move(versions_changed)) {}

void WalletSyncDatabase::get_db_stat(SyncSnapshot& snapshot) {
  snapshot.store.version = db_.store().version;
  snapshot.store.modified = db_.store().modified;
}

void WalletSyncDatabase::check_db_stat(const SyncSnapshot& snapshot) {
  if (db_.store().version != snapshot.store.version ||
      db_.store().modified != snapshot.store.modified)
    throw wallet::WalletError(wallet::error_code::kDatabaseModified);
}

void WalletSyncDatabase::get_database(SyncSnapshot& snapshot) {
  db_.copy_store_if_unchanged(snapshot.store);
}

void WalletSyncDatabase::put_database(SyncSnapshot& snapshot, const IdMapping& local_ids) {
  try {
    db_.apply_merged_store(snapshot.store, local_ids.of(wallet::kTypes),
                           local_ids.of(wallet::kRecords));
  } catch (const wallet::WalletError& e) {
    // The peer already stored the result, with ids for this device's new entries. Keeping those
    // entries pending would make the next sync add them a second time (or bring back what the
    // user deleted meanwhile), so they take their ids even though the rest cannot be stored.
    if (e.code() == wallet::error_code::kDatabaseModified)
      db_.assign_pending_ids(local_ids.of(wallet::kTypes), local_ids.of(wallet::kRecords));
    throw;
  }
  db_.save();
}

void WalletSyncDatabase::record_claimed_ids(const IdMapping& local_ids) {
  db_.record_claimed_ids(local_ids.of(wallet::kTypes), local_ids.of(wallet::kRecords));
  db_.save();
}

void WalletSyncDatabase::settle_claimed_ids() { db_.settle_claimed_ids(); }

void WalletSyncDatabase::sync_complete(const service::JsonObject& peer_state, bool with_server) {
  if (!with_server) return;
  // The file first: a persisted dbv_syncl ahead of the file's version would let a later edit of
  // the older file reach exactly that version and count as synced.
  db_.save();
  versions_.dbv_syncs = static_cast<std::uint32_t>(peer_state.get_int(u"version"));
  versions_.dbv_server = versions_.dbv_syncs;
  // Not the live version: an edit made since the peer took the snapshot is not in its copy.
  versions_.dbv_syncl = static_cast<std::uint32_t>(peer_state.get_int(u"local_version", false));
  versions_.sdb_modified = static_cast<std::uint32_t>(peer_state.get_int(u"modified"));
  versions_.sdb_size = static_cast<std::uint32_t>(peer_state.get_int(u"size"));
  // The copy is under the current key only when nothing changed since its snapshot: a master
  // password changed after the sync's last check left the copy under the key it replaced.
  if (db_.store().version == versions_.dbv_syncl) db_.forget_previous_key();
  if (versions_changed_) versions_changed_();
}

wallet::Key WalletSyncDatabase::current_key() { return db_.key(); }

std::optional<wallet::Key> WalletSyncDatabase::previous_key() {
  const wallet::Key* key = db_.previous_key();
  return key ? std::optional<wallet::Key>(*key) : std::nullopt;
}

}  // namespace tovr::sync
