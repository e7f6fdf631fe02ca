#pragma once
// The sync's database seen from the session's worker thread: every SyncDatabase operation is a
// blocking call to the user-interface thread, which runs it on the live database (the session's
// on_call, with WalletSyncDatabase). The worker never touches the live database; it works on the
// snapshots these calls fill.
//
// Calls, with the data each carries:
//   "get_db_stat"    SyncSnapshot               version and modified of the live database
//   "check_db_stat"  const SyncSnapshot         WalletError "DatabaseModified" when it changed
//   "get_database"   SyncSnapshot               checked, then the live content copied
//   "put_database"   PutDatabaseCall            checked, then the live content replaced and saved
//   "record_claimed_ids"  const IdMapping       the claimed ids kept with the wallet (none:
//                                              the claim dropped), saved
//   "settle_claimed_ids"  none                  pending entries take the claimed ids
//   "sync_complete"  const SyncCompleteCall     the version bookkeeping of a server sync
//   "get_db_key"     DatabaseKeyCall            a copy of the current or the previous master key
#include <functional>
#include <optional>
#include <string_view>

#include "core/json.h"
#include "core/queued_message.h"
#include "sync/database.h"
#include "sync/snapshot.h"
#include "wallet/crypto.h"

namespace tovr::wallet {

struct PutDatabaseCall {
  sync::SyncSnapshot* snapshot = nullptr;  // the merged content; gets the new version and modified
  const sync::IdMapping* local_ids = nullptr;  // the ids this device's pending entries ended with
};

struct SyncCompleteCall {
  const service::JsonObject* peer_state = nullptr;  // "version", "modified", "size"
  bool with_server = false;
};

struct DatabaseKeyCall {
  bool previous = false;   // the key before the last master-password change
  std::optional<Key> key;  // filled by the handler; empty when there is no previous key
  ~DatabaseKeyCall() {
    if (key) wipe_key(*key);
  }
};

/// SyncDatabase over blocking calls. Used on the worker thread only.
class CallSyncDatabase : public sync::SyncDatabase {
 public:
  /// Makes one blocking call; the handler's error is thrown here.
  using CallFn = std::function<void(std::u16string_view name, service::MessageData data)>;
  explicit CallSyncDatabase(CallFn call) : call_(std::move(call)) {}

  void get_db_stat(sync::SyncSnapshot& snapshot) override;
  void check_db_stat(const sync::SyncSnapshot& snapshot) override;
  void get_database(sync::SyncSnapshot& snapshot) override;
  void put_database(sync::SyncSnapshot& snapshot, const sync::IdMapping& local_ids) override;
  void record_claimed_ids(const sync::IdMapping& local_ids) override;
  void settle_claimed_ids() override;
  void sync_complete(const service::JsonObject& peer_state, bool with_server) override;
  Key current_key() override;
  std::optional<Key> previous_key() override;

 private:
  CallFn call_;
};

}  // namespace tovr::wallet
