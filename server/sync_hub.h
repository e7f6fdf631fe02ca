#pragma once
// Syncs in progress. A server sync lets the wallet (always the master) read and replace the
// account's copy through the commands "stat", "get", "put" and "end". A device sync pairs two
// sessions of one account and relays messages between them, first in first out per direction.
// Syncs live in memory only: a restart ends them all, and the wallets start again.
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/json.h"
#include "server/accounts.h"
#include "server/settings.h"
#include "server/store.h"

namespace tovr::server {

/// Bytes of the account's copy in one "get" answer.
inline constexpr std::int64_t kChunkBytes = 24576;
/// Bytes of relay messages that may wait in one direction of a device sync (at least the body
/// limit, so that one message always fits). The master waits for each answer, so a message or
/// two is all a working pair ever has in flight.
inline constexpr std::size_t kRelayBytes = 4u << 20;
/// Ended syncs an account keeps to answer late requests ("SyncEnded", a cancellation); beyond
/// that the oldest are forgotten and answer "SyncNotFound".
inline constexpr std::size_t kEndedSyncsKept = 32;

class SyncHub {
 public:
  /// The store and settings must outlive the hub. Every operation is thread-safe; the waiting
  /// ones (device pairing, relay receive) block their thread for at most settings.max_wait
  /// seconds, or until shutdown(). Every operation throws ApiError; a sync of another account
  /// is answered exactly like one that does not exist ("SyncNotFound").
  SyncHub(Store& store, const Settings& settings);
  ~SyncHub();
  SyncHub(const SyncHub&) = delete;
  SyncHub& operator=(const SyncHub&) = delete;

  /// POST /service/wallet/sync: {"with_server"} or {"with_server":"false","cpu_index","timeout"}.
  service::JsonObject start(const Caller& caller, const service::JsonObject& request);
  /// POST /service/wallet/sync/<id>/direct: one command of a server sync.
  service::JsonObject direct(const Caller& caller, const std::string& id,
                             const service::JsonObject& command);
  /// POST /service/wallet/sync/<id>/pid: gives out the ids a sync's merge used. Each counter with
  /// a count above 0 moves from its start to start + count, only if every such start is still the
  /// account's counter; otherwise "IdsTaken" and nothing changes.
  service::JsonObject report_ids(const Caller& caller, const std::string& id,
                                 const service::JsonObject& request);
  /// POST /service/wallet/sync/<id>/pipe: queues a message for the other device. `message` is the
  /// body as posted, already read as a JSON object by the caller (blank: an object without
  /// fields); it is kept as sent.
  void post(const Caller& caller, const std::string& id, std::string_view message);
  /// DELETE /service/wallet/sync/<id>/pipe: the next message from the other device, waiting up
  /// to {"timeout"} seconds.
  service::JsonObject receive(const Caller& caller, const std::string& id,
                              const service::JsonObject& request);
  /// DELETE /service/wallet/sync/<id>: {"reason":"done"|"cancel"}.
  void end(const Caller& caller, const std::string& id, const service::JsonObject& request);

  /// Releases every waiting request (they answer "ServiceStopping") and refuses new waits.
  void shutdown();

  /// Syncs not yet ended (for diagnostics and tests).
  std::size_t open_syncs();
  /// Bytes the open syncs hold: upload buffers (as allocated) and waiting relay messages (for
  /// diagnostics and tests).
  std::size_t buffered_bytes();

 private:
  struct Sync;
  struct EndedSync;
  struct AccountSyncs;
  struct Waiter;

  /// The caller's open sync `id` (under mutex_). A sync of another account, or a device sync
  /// the caller's session is not paired in, is "SyncNotFound". An ended one is "SyncEnded", or,
  /// when `ended` is given, returned there with nullptr as the result.
  std::shared_ptr<Sync> find(const Caller& caller, const std::string& id,
                             const EndedSync** ended = nullptr);
  std::shared_ptr<Sync> create(const Caller& caller, bool with_server, const std::string& peer);
  void sweep(std::int64_t now);
  int wait_timeout(const service::JsonObject& request) const;
  service::JsonObject pair_device(const Caller& caller, const service::JsonObject& request);

  Store& store_;
  const Settings& settings_;
  const int max_long_polls_;

  std::mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<Sync>> syncs_;  // open syncs
  std::unordered_map<std::int64_t, AccountSyncs> accounts_;       // open counts, ended syncs
  std::list<std::shared_ptr<Waiter>> waiting_;  // devices waiting for a partner, oldest first
  int long_polls_ = 0;
  bool stopping_ = false;
  std::int64_t last_sweep_ = 0;
};

}  // namespace tovr::server
