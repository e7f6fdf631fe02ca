/*
 * Implements each SyncDatabase operation as one blocking call through call_, passing the
 * operation's name and a pointer to an argument the caller owns: either the caller's own object or
 * a small struct built on the stack to bundle several arguments. The handler fills outputs in
 * place, and because the call blocks, those stack structs outlive it. Only the key requests look
 * at the result after the call returns.
 */
#include "session/sync_calls.h"

#include "core/errors.h"
#include "session/messages.h"

namespace tovr::wallet {

void CallSyncDatabase::get_db_stat(sync::SyncSnapshot& snapshot) {
  call_(call::kGetDbStat, &snapshot);
}

void CallSyncDatabase::check_db_stat(const sync::SyncSnapshot& snapshot) {
  call_(call::kCheckDbStat, &snapshot);
}

void CallSyncDatabase::get_database(sync::SyncSnapshot& snapshot) {
  call_(call::kGetDatabase, &snapshot);
}

void CallSyncDatabase::put_database(sync::SyncSnapshot& snapshot,
                                    const sync::IdMapping& local_ids) {
  PutDatabaseCall put{&snapshot, &local_ids};
  call_(call::kPutDatabase, &put);
}

void CallSyncDatabase::record_claimed_ids(const sync::IdMapping& local_ids) {
  call_(call::kRecordClaimedIds, &local_ids);
}

void CallSyncDatabase::settle_claimed_ids() { call_(call::kSettleClaimedIds, {}); }

void CallSyncDatabase::sync_complete(const service::JsonObject& peer_state, bool with_server) {
  const SyncCompleteCall complete{&peer_state, with_server};
  call_(call::kSyncComplete, &complete);
}

Key CallSyncDatabase::current_key() {
  DatabaseKeyCall request;
  call_(call::kGetDbKey, &request);
  // A current key must exist, so an empty answer is an internal error; previous_key below returns
  // an empty optional unchanged.
  if (!request.key) throw InternalError(u"the database has no key");
  return *request.key;
}

std::optional<Key> CallSyncDatabase::previous_key() {
  DatabaseKeyCall request;
  request.previous = true;
  call_(call::kGetDbKey, &request);
  return request.key;
}

}  // namespace tovr::wallet
