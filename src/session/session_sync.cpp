// The session's side of a sync: the calls of thread 0 on the live database (sync_calls.h), the
// version bookkeeping a completed server sync leaves, and the sync-needed flags derived from it.
#include <algorithm>
#include <iterator>

#include "session/messages.h"
#include "session/session.h"
#include "session/sync_calls.h"
#include "sync/versions.h"

namespace tovr::wallet {

namespace {

constexpr std::u16string_view kSyncCalls[] = {
    call::kGetDbStat,        call::kCheckDbStat,      call::kGetDatabase,  call::kPutDatabase,
    call::kRecordClaimedIds, call::kSettleClaimedIds, call::kSyncComplete, call::kGetDbKey};

}  // namespace

sync::SyncVersions Session::sync_versions() const {
  sync::SyncVersions versions;
  versions.dbv_server = static_cast<std::uint32_t>(dbv_server_);
  versions.dbv_syncl = static_cast<std::uint32_t>(dbv_syncl_);
  versions.dbv_syncs = static_cast<std::uint32_t>(dbv_syncs_);
  return versions;
}

unsigned Session::sync_needed_flags() const {
  if (!database_ || database_->no_database()) return 0;
  return sync::sync_needed_flags(sync_versions(), database_->store().version,
                                 database_->is_dirty());
}

bool Session::on_sync_call(const std::u16string& name, service::MessageData data) {
  if (std::find(std::begin(kSyncCalls), std::end(kSyncCalls), name) == std::end(kSyncCalls))
    return false;
  // Closed or detached while the sync ran: nothing may be read or stored any more.
  if (!database_ || database_->no_database())
    throw WalletError(wallet::error_code::kDatabaseModified);
  WalletDB& db = *database_;
  sync::SyncVersions versions = sync_versions();
  sync::WalletSyncDatabase database(db, versions);

  if (name == call::kGetDbStat) {
    database.get_db_stat(data.as<sync::SyncSnapshot>());
  } else if (name == call::kCheckDbStat) {
    database.check_db_stat(data.as<const sync::SyncSnapshot>());
  } else if (name == call::kGetDatabase) {
    database.get_database(data.as<sync::SyncSnapshot>());
  } else if (name == call::kPutDatabase) {
    PutDatabaseCall& put = data.as<PutDatabaseCall>();
    database.put_database(*put.snapshot, *put.local_ids);
  } else if (name == call::kRecordClaimedIds) {
    database.record_claimed_ids(data.as<const sync::IdMapping>());
  } else if (name == call::kSettleClaimedIds) {
    database.settle_claimed_ids();
  } else if (name == call::kGetDbKey) {
    DatabaseKeyCall& request = data.as<DatabaseKeyCall>();
    request.key = request.previous ? database.previous_key() : database.current_key();
  } else {
    const SyncCompleteCall& complete = data.as<const SyncCompleteCall>();
    if (!complete.with_server) return true;  // a device sync leaves the bookkeeping alone
    // Saves the file before it changes the bookkeeping; a failed save leaves the bookkeeping as
    // it was, so the next sync compares again.
    database.sync_complete(*complete.peer_state, true);
    dbv_server_ = static_cast<std::int32_t>(versions.dbv_server);
    dbv_syncl_ = static_cast<std::int32_t>(versions.dbv_syncl);
    dbv_syncs_ = static_cast<std::int32_t>(versions.dbv_syncs);
    auth_.set_server_copy(static_cast<std::int32_t>(versions.sdb_size),
                          static_cast<std::int32_t>(versions.sdb_modified));
    auth_dirty_ = true;
    save_auth_state_now();
  }
  return true;
}

}  // namespace tovr::wallet
