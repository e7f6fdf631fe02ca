#include "session/sync_calls.h"

#include "core/errors.h"

namespace tovr::wallet {

void CallSyncDatabase::get_db_stat(SyncSnapshot& snapshot) { call_(u"get_db_stat", &snapshot); }

void CallSyncDatabase::check_db_stat(const SyncSnapshot& snapshot) {
  call_(u"check_db_stat", &snapshot);
}

void CallSyncDatabase::get_database(SyncSnapshot& snapshot) { call_(u"get_database", &snapshot); }

void CallSyncDatabase::put_database(SyncSnapshot& snapshot, const IdMapping& local_ids) {
  PutDatabaseCall put{&snapshot, &local_ids};
  call_(u"put_database", &put);
}

void CallSyncDatabase::sync_complete(const service::JsonObject& peer_state, bool with_server) {
  const SyncCompleteCall complete{&peer_state, with_server};
  call_(u"sync_complete", &complete);
}

Key CallSyncDatabase::current_key() {
  DatabaseKeyCall request;
  call_(u"get_db_key", &request);
  if (!request.key) throw InternalError(u"the database has no key");
  return *request.key;
}

std::optional<Key> CallSyncDatabase::previous_key() {
  DatabaseKeyCall request;
  request.previous = true;
  call_(u"get_db_key", &request);
  return request.key;
}

}  // namespace tovr::wallet
