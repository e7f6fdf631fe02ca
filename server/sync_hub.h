#pragma once
// Syncs in progress. A server sync lets the wallet (always the master) read and replace the
// account's copy through the commands "stat", "get", "put" and "end". A device sync pairs two
// sessions of one account and relays messages between them, first in first out per direction.
// Syncs live in memory only (large uploads in temporary files): a restart ends them all, and the
// wallets start again.
#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/json.h"
#include "server/accounts.h"
#include "server/deadlines.h"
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

/// The end of a wait: returns the answer, or throws the ApiError that answers the request.
using Outcome = std::function<service::JsonObject()>;

/// A request that may wait for another device (pairing, relay receive) without holding a thread.
struct Pending {
  /// Set by the caller: answers the request when its wait ends. Called once, on the thread that
  /// ends the wait (another request's, or the hub's time-out thread), outside the hub's lock.
  std::function<void(Outcome)> resume;
  /// Set by the hub when it parks the request: forgets the wait at once (its client went away),
  /// so that it is never paired and holds no place; resume is then not called, unless the wait
  /// was ending at that very moment. Any thread.
  std::function<void()> drop;
};

class SyncHub {
 public:
  /// The store and settings must outlive the hub. Every operation is thread-safe and none blocks
  /// for a wait: a waiting request is parked (see Pending) until a partner or a message comes,
  /// its time-out (at most settings.max_wait seconds) or shutdown(). Every operation throws
  /// ApiError; a sync of another account is answered exactly like one that does not exist
  /// ("SyncNotFound").
  SyncHub(Store& store, const Settings& settings);
  ~SyncHub();
  SyncHub(const SyncHub&) = delete;
  SyncHub& operator=(const SyncHub&) = delete;

  /// POST /service/wallet/sync: {"with_server"} or {"with_server":"false","cpu_index","timeout"}.
  /// The answer, or nullopt when the request waits for a partner (answered through `pending`).
  std::optional<service::JsonObject> start(const Caller& caller, const service::JsonObject& request,
                                           Pending& pending);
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
  /// DELETE /service/wallet/sync/<id>/pipe: the next message from the other device, or nullopt
  /// when the request waits up to {"timeout"} seconds for one (answered through `pending`). A
  /// newer receive of the same side replaces a waiting one, which then answers "Timeout".
  std::optional<service::JsonObject> receive(const Caller& caller, const std::string& id,
                                             const service::JsonObject& request, Pending& pending);
  /// DELETE /service/wallet/sync/<id>: {"reason":"done"|"cancel"}.
  void end(const Caller& caller, const std::string& id, const service::JsonObject& request);

  /// Answers every waiting request ("ServiceStopping") and refuses new waits.
  void shutdown();

  /// Syncs not yet ended (for diagnostics and tests).
  std::size_t open_syncs();
  /// Bytes the open syncs hold: upload buffers (in memory as allocated, or spooled to a file)
  /// and waiting relay messages (for diagnostics and tests).
  std::size_t buffered_bytes();
  /// Memory of the upload buffers only, as allocated (for diagnostics and tests).
  std::size_t upload_memory();
  /// Requests waiting now (for diagnostics and tests).
  std::size_t waiting();

 private:
  struct Sync;
  struct EndedSync;
  struct AccountSyncs;
  struct Waiter;
  class Resumptions;

  /// The caller's open sync `id` (under mutex_). A sync of another account, or a device sync
  /// the caller's session is not paired in, is "SyncNotFound". An ended one is "SyncEnded", or,
  /// when `ended` is given, returned there with nullptr as the result.
  std::shared_ptr<Sync> find(const Caller& caller, const std::string& id,
                             const EndedSync** ended = nullptr);
  std::shared_ptr<Sync> create(const Caller& caller, bool with_server, const std::string& peer);
  void sweep(std::int64_t now);
  int wait_timeout(const service::JsonObject& request) const;
  std::optional<service::JsonObject> pair_device(const Caller& caller,
                                                 const service::JsonObject& request,
                                                 Pending& pending);
  /// Under mutex_: a new waiter of the caller, parked with its time-out, with `pending` told how
  /// to drop it; the caller adds it to its list. "ServerBusy" beyond the service's or the
  /// account's waiting places.
  std::shared_ptr<Waiter> park(const Caller& caller, int timeout, Pending& pending);
  /// Under mutex_: takes a parked waiter out of every list; false when it was not parked.
  bool unpark(Waiter& waiter);
  void expire(const std::shared_ptr<Waiter>& waiter);
  void drop(const std::shared_ptr<Waiter>& waiter);

  Store& store_;
  const Settings& settings_;

  // Before the syncs, whose upload buffers count themselves in it.
  std::atomic<std::size_t> upload_bytes_{0};  // unfinished uploads, all syncs
  std::mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<Sync>> syncs_;  // open syncs
  std::unordered_map<std::int64_t, AccountSyncs> accounts_;       // open counts, ended syncs
  std::list<std::shared_ptr<Waiter>> pairing_;  // devices waiting for a partner, oldest first
  std::size_t waiting_ = 0;                     // parked requests, all accounts
  std::size_t relay_bytes_ = 0;                 // waiting relay messages, all syncs
  bool stopping_ = false;
  std::int64_t last_sweep_ = 0;
  // Last, so that its thread, which calls expire(), stops before anything else goes.
  Deadlines deadlines_;
};

}  // namespace tovr::server
