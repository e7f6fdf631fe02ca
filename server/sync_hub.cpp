#include "server/sync_hub.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <tuple>
#include <utility>
#include <vector>

#include "core/base64.h"
#include "core/clock.h"
#include "core/text.h"
#include "server/api_error.h"
#include "server/secrets.h"
#include "server/upload_buffer.h"

namespace tovr::server {

using service::JsonObject;

namespace {
constexpr int kDefaultWait = 30;             // seconds, when a request names no "timeout"
constexpr std::int64_t kSweepInterval = 10;  // seconds between looks for abandoned syncs

std::u16string decimal(std::int64_t n) { return to_decimal_signed(n); }

void put_counters(JsonObject& answer, const Counters& c) {
  answer.set_text(u"pid_type", decimal(c.type));
  answer.set_text(u"pid_record", decimal(c.record));
}

void put_copy(JsonObject& answer, const CopyInfo& info) {
  answer.set_text(u"version", decimal(info.version));
  answer.set_text(u"modified", decimal(info.modified));
  answer.set_text(u"size", decimal(info.size));
}

/// One "*_start" + "*_count" pair of an id report, checked: plain numbers, and start + count
/// within the id range when the count is not 0.
std::pair<std::uint32_t, std::uint32_t> id_range(const JsonObject& request,
                                                 std::u16string_view start_key,
                                                 std::u16string_view count_key) {
  long long start = parse_decimal(request.get_text(start_key, false));
  long long count = parse_decimal(request.get_text(count_key, false));
  if (start < 0 || count < 0)
    throw ApiError(code::kInvalidRequest, u"The id report needs plain numbers.");
  if (count == 0) return {0, 0};
  if (start + count > kIdLimit) throw ApiError(code::kInvalidRequest, u"Ids out of range.");
  return {static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(count)};
}

[[noreturn]] void not_found() { throw ApiError(code::kSyncNotFound, u"There is no such sync."); }
[[noreturn]] void already_ended() { throw ApiError(code::kSyncEnded, u"This sync has ended."); }

/// 0 or 1: which of a device sync's two sessions the caller is; -1 for neither.
int side_of(const std::string (&sessions)[2], const Caller& caller) {
  for (int i = 0; i < 2; ++i)
    if (!sessions[i].empty() && equal_secrets(sessions[i], caller.session_hash)) return i;
  return -1;
}

JsonObject canceled_message() {
  JsonObject m;
  m.set_text(u"rem_res_code", u"Canceled");
  m.set_text(u"rem_res_mesg", u"The other device canceled the sync.");
  return m;
}

Outcome answer_with(JsonObject answer) {
  return [answer = std::move(answer)] { return answer; };
}

[[noreturn]] void throw_timed_out(bool pairing) {
  throw ApiError(code::kTimeout, pairing ? u"No other device asked to sync."
                                         : u"No message from the other device.");
}

[[noreturn]] void throw_stopping() {
  throw ApiError(code::kServiceStopping, u"The service is stopping.");
}

// The same errors as outcomes of a parked request, thrown when it resumes.
Outcome timed_out(bool pairing) {
  return [pairing]() -> JsonObject { throw_timed_out(pairing); };
}
Outcome stopping() {
  return []() -> JsonObject { throw_stopping(); };
}
Outcome ended() {
  return []() -> JsonObject { already_ended(); };
}

[[noreturn]] void busy() {
  throw ApiError(code::kServerBusy, u"The service is busy. Please try again later.");
}
}  // namespace

/// An open sync. Ending one takes it out of the hub at once (see EndedSync); requests already
/// holding it see `ended`.
struct SyncHub::Sync {
  Sync(const std::string& spool_dir, std::atomic<std::size_t>& upload_total)
      : upload(spool_dir, upload_total) {}

  std::string id;
  std::int64_t account = 0;
  bool with_server = false;
  std::string sessions[2];              // device sync: the two paired sessions; server: [0]
  std::deque<std::string> inbox[2];     // relay: messages waiting for sessions[i], as posted
  std::size_t inbox_bytes[2] = {0, 0};  // their total size
  std::shared_ptr<Waiter> receiver[2];  // relay: the receive of sessions[i] waiting, if any
  std::int64_t last_activity = 0;
  bool ended = false;
  bool canceled = false;

  // Server sync commands, one at a time (guarded by command_mutex).
  std::mutex command_mutex;
  int state = 0;  // 0 before "stat", 1 after it, -1 after "end"
  std::uint32_t stat_version = 0;
  std::int64_t read_size = 0;
  std::int64_t read_position = 0;  // 0 = the next "get" starts a new download
  UploadBuffer upload;
  enum class Upload { None, Receiving, Complete } upload_state = Upload::None;
};

/// What an ended sync leaves behind: enough to answer late requests for it.
struct SyncHub::EndedSync {
  std::string id;
  bool with_server = false;
  bool canceled = false;
  std::int64_t ended_at = 0;
  std::string sessions[2];
};

struct SyncHub::AccountSyncs {
  int open = 0;                 // syncs of the account in syncs_
  int waiting = 0;              // its parked requests
  std::deque<EndedSync> ended;  // oldest first, at most kEndedSyncsKept
};

/// A parked request: a device waiting for a partner, or a relay receive waiting for a message.
struct SyncHub::Waiter {
  std::int64_t account = 0;
  std::string session;
  std::uint32_t cpu_index = 0;  // pairing
  std::shared_ptr<Sync> sync;   // relay receive: its sync, and the side it reads
  int side = 0;
  std::function<void(Outcome)> resume;
  Deadlines::Id timer = 0;
  bool parked = false;
};

/// Waits that ended under the hub's lock, answered once the lock is released (also when the
/// request that ended them fails), so that no answer is ever given under the lock.
class SyncHub::Resumptions {
 public:
  Resumptions() = default;
  Resumptions(const Resumptions&) = delete;
  Resumptions& operator=(const Resumptions&) = delete;
  ~Resumptions() {
    for (auto& [waiter, outcome] : ended_) waiter->resume(std::move(outcome));
  }
  void add(std::shared_ptr<Waiter> waiter, Outcome outcome) {
    ended_.emplace_back(std::move(waiter), std::move(outcome));
  }

 private:
  std::vector<std::pair<std::shared_ptr<Waiter>, Outcome>> ended_;
};

SyncHub::SyncHub(Store& store, const Settings& settings) : store_(store), settings_(settings) {}

SyncHub::~SyncHub() { shutdown(); }

void SyncHub::shutdown() {
  Resumptions resumptions;
  std::lock_guard lock(mutex_);
  stopping_ = true;
  std::vector<std::shared_ptr<Waiter>> all(pairing_.begin(), pairing_.end());
  for (auto& [id, sync] : syncs_)
    for (auto& receiver : sync->receiver)
      if (receiver) all.push_back(receiver);
  for (auto& waiter : all)
    if (unpark(*waiter)) resumptions.add(waiter, stopping());
}

std::size_t SyncHub::open_syncs() {
  std::lock_guard lock(mutex_);
  return syncs_.size();
}

std::size_t SyncHub::waiting() {
  std::lock_guard lock(mutex_);
  return waiting_;
}

std::size_t SyncHub::buffered_bytes() {
  std::vector<std::shared_ptr<Sync>> open;
  std::size_t total = 0;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, sync] : syncs_) {
      open.push_back(sync);
      total += sync->inbox_bytes[0] + sync->inbox_bytes[1];
    }
  }
  // Uploads belong to the command lock, which is never taken under the hub's mutex.
  for (const auto& sync : open) {
    std::lock_guard commands(sync->command_mutex);
    total += sync->upload.spooled() ? static_cast<std::size_t>(sync->upload.size())
                                    : sync->upload.memory_bytes();
  }
  return total;
}

std::size_t SyncHub::upload_memory() {
  std::vector<std::shared_ptr<Sync>> open;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, sync] : syncs_) open.push_back(sync);
  }
  std::size_t total = 0;
  for (const auto& sync : open) {
    std::lock_guard commands(sync->command_mutex);
    total += sync->upload.memory_bytes();
  }
  return total;
}

void SyncHub::sweep(std::int64_t now) {
  if (now - last_sweep_ < kSweepInterval && now >= last_sweep_) return;
  last_sweep_ = now;
  std::erase_if(syncs_, [&](const auto& entry) {
    const Sync& s = *entry.second;
    if (s.receiver[0] || s.receiver[1] || now - s.last_activity < settings_.sync_idle) return false;
    --accounts_[s.account].open;
    relay_bytes_ -= s.inbox_bytes[0] + s.inbox_bytes[1];
    return true;
  });
  for (auto it = accounts_.begin(); it != accounts_.end();) {
    AccountSyncs& account = it->second;
    std::erase_if(account.ended,
                  [&](const EndedSync& e) { return now - e.ended_at >= settings_.sync_idle; });
    bool unused = account.open == 0 && account.waiting == 0 && account.ended.empty();
    it = unused ? accounts_.erase(it) : std::next(it);
  }
}

std::shared_ptr<SyncHub::Sync> SyncHub::find(const Caller& caller, const std::string& id,
                                             const EndedSync** ended) {
  std::int64_t now = clock::utc_seconds();
  sweep(now);
  // A device sync belongs to its two sessions only: to any other it does not exist.
  auto it = syncs_.find(id);
  if (it != syncs_.end()) {
    Sync& sync = *it->second;
    if (sync.account != caller.account_id ||
        (!sync.with_server && side_of(sync.sessions, caller) < 0))
      not_found();
    sync.last_activity = now;
    return it->second;
  }
  auto account = accounts_.find(caller.account_id);
  if (account != accounts_.end()) {
    for (const EndedSync& e : account->second.ended) {
      if (e.id != id) continue;
      if (!e.with_server && side_of(e.sessions, caller) < 0) not_found();
      if (!ended) already_ended();
      *ended = &e;
      return nullptr;
    }
  }
  not_found();
}

int SyncHub::wait_timeout(const JsonObject& request) const {
  if (!request.has(u"timeout")) return std::min(kDefaultWait, settings_.max_wait);
  long long t = parse_decimal(request.get_text(u"timeout"));
  if (t < 0) throw ApiError(code::kInvalidRequest, u"\"timeout\" must be a number of seconds.");
  return static_cast<int>(std::min<long long>(t, settings_.max_wait));
}

std::shared_ptr<SyncHub::Sync> SyncHub::create(const Caller& caller, bool with_server,
                                               const std::string& peer) {
  AccountSyncs& account = accounts_[caller.account_id];
  if (account.open >= settings_.max_syncs)
    throw ApiError(code::kTooManySyncs, u"Too many syncs are open for this account.");
  auto sync = std::make_shared<Sync>(settings_.spool_dir, upload_bytes_);
  sync->id = random_hex();
  sync->account = caller.account_id;
  sync->with_server = with_server;
  sync->sessions[0] = peer.empty() ? caller.session_hash : peer;
  if (!peer.empty()) sync->sessions[1] = caller.session_hash;
  sync->last_activity = clock::utc_seconds();
  syncs_.emplace(sync->id, sync);
  ++account.open;
  return sync;
}

std::shared_ptr<SyncHub::Waiter> SyncHub::park(const Caller& caller, int timeout,
                                               Pending& pending) {
  if (waiting_ >= static_cast<std::size_t>(settings_.max_waits)) busy();
  AccountSyncs& account = accounts_[caller.account_id];
  if (account.waiting >= settings_.max_waits_account) busy();
  auto waiter = std::make_shared<Waiter>();
  waiter->account = caller.account_id;
  waiter->session = caller.session_hash;
  waiter->resume = std::move(pending.resume);
  waiter->parked = true;
  ++waiting_;
  ++account.waiting;
  waiter->timer = deadlines_.at(Deadlines::Clock::now() + std::chrono::seconds(timeout),
                                [this, waiter] { expire(waiter); });
  pending.drop = [this, weak = std::weak_ptr<Waiter>(waiter)] {
    if (auto parked = weak.lock()) drop(parked);
  };
  return waiter;
}

bool SyncHub::unpark(Waiter& waiter) {
  if (!waiter.parked) return false;
  waiter.parked = false;
  deadlines_.cancel(waiter.timer);
  --waiting_;
  --accounts_[waiter.account].waiting;
  if (waiter.sync) {
    waiter.sync->receiver[waiter.side].reset();
    waiter.sync->last_activity = clock::utc_seconds();
    waiter.sync.reset();
  } else {
    pairing_.remove_if([&](const auto& w) { return w.get() == &waiter; });
  }
  return true;
}

void SyncHub::expire(const std::shared_ptr<Waiter>& waiter) {
  Resumptions resumptions;
  std::lock_guard lock(mutex_);
  bool pairing = !waiter->sync;
  if (unpark(*waiter)) resumptions.add(waiter, timed_out(pairing));
}

void SyncHub::drop(const std::shared_ptr<Waiter>& waiter) {
  std::lock_guard lock(mutex_);
  unpark(*waiter);
}

std::optional<JsonObject> SyncHub::start(const Caller& caller, const JsonObject& request,
                                         Pending& pending) {
  if (!request.get_bool(u"with_server")) return pair_device(caller, request, pending);
  Counters counters = store_.counters(caller.account_id);
  std::unique_lock lock(mutex_);
  sweep(clock::utc_seconds());
  auto sync = create(caller, true, {});
  JsonObject answer;
  answer.set_text(u"role", u"master");
  answer.set_text(u"remote", u"server");
  answer.set_text(u"syncid", widen(sync->id));
  put_counters(answer, counters);
  return answer;
}

std::optional<JsonObject> SyncHub::pair_device(const Caller& caller, const JsonObject& request,
                                               Pending& pending) {
  auto cpu_index = static_cast<std::uint32_t>(request.get_int(u"cpu_index"));
  int timeout = wait_timeout(request);
  // Read before taking the lock: both devices get the counters as they are at pairing time.
  Counters counters = store_.counters(caller.account_id);

  Resumptions resumptions;
  std::lock_guard lock(mutex_);
  sweep(clock::utc_seconds());
  if (stopping_) throw_stopping();
  // A new request from the same session replaces its older one, which then times out; it
  // is gone before the search, so that it can never be paired later.
  std::vector<std::shared_ptr<Waiter>> replaced;
  for (const auto& w : pairing_)
    if (w->session == caller.session_hash) replaced.push_back(w);
  for (auto& w : replaced)
    if (unpark(*w)) resumptions.add(w, timed_out(true));

  for (const auto& candidate : pairing_) {
    if (candidate->account != caller.account_id || candidate->session == caller.session_hash)
      continue;
    std::shared_ptr<Waiter> partner = candidate;
    auto sync = create(caller, false, partner->session);
    // The faster device merges; on a tie the one that asked first does.
    bool caller_is_master = cpu_index > partner->cpu_index;
    JsonObject common;
    common.set_text(u"remote", u"device");
    common.set_text(u"syncid", widen(sync->id));
    put_counters(common, counters);
    JsonObject mine = common, theirs = common;
    mine.set_text(u"role", caller_is_master ? u"master" : u"slave");
    theirs.set_text(u"role", caller_is_master ? u"slave" : u"master");
    unpark(*partner);
    resumptions.add(partner, answer_with(std::move(theirs)));
    return mine;
  }

  if (timeout == 0) throw_timed_out(true);
  auto me = park(caller, timeout, pending);
  me->cpu_index = cpu_index;
  pairing_.push_back(me);
  return std::nullopt;
}

JsonObject SyncHub::direct(const Caller& caller, const std::string& id, const JsonObject& command) {
  std::shared_ptr<Sync> sync;
  {
    std::lock_guard lock(mutex_);
    sync = find(caller, id);
  }
  if (!sync->with_server)
    throw ApiError(code::kInvalidContext, u"A device sync runs through the relay.");
  std::lock_guard commands(sync->command_mutex);
  {
    std::lock_guard lock(mutex_);
    if (sync->ended) already_ended();
  }
  std::u16string name = command.get_text(u"command", false);
  bool known = name == u"stat" || name == u"get" || name == u"put" || name == u"end";
  if (!known) throw ApiError(code::kUnknownCommand, u"Unknown sync command.");
  if ((name == u"stat") != (sync->state == 0) || sync->state < 0)
    throw ApiError(code::kInvalidContext, u"Invalid sync command in this context.");

  auto drop_upload = [&] {
    sync->upload.clear();
    sync->upload_state = Sync::Upload::None;
  };
  JsonObject answer;
  if (name == u"stat") {
    CopyInfo info = store_.copy_info(sync->account);
    sync->stat_version = info.version;
    sync->state = 1;
    put_copy(answer, info);
  } else if (name == u"get") {
    // Every chunk comes from the copy that "stat" described; if another sync replaced it
    // meanwhile, the download stops rather than mixing two copies.
    if (sync->read_position == 0) {
      CopyInfo info = store_.copy_info(sync->account);
      if (info.version != sync->stat_version)
        throw ApiError(code::kCopyChanged, u"The account's copy changed. Please sync again.");
      sync->read_size = info.size;
      answer.set_text(u"size", decimal(info.size));
    }
    std::optional<std::string> chunk =
        store_.read_copy(sync->account, sync->stat_version, sync->read_position, kChunkBytes);
    if (!chunk) {
      sync->read_position = 0;
      throw ApiError(code::kCopyChanged, u"The account's copy changed. Please sync again.");
    }
    sync->read_position += static_cast<std::int64_t>(chunk->size());
    bool more = sync->read_position < sync->read_size;
    if (!more) sync->read_position = 0;
    answer.set_text(u"data", service::base64_encode(*chunk));
    answer.set_bool(u"next", more);
  } else if (name == u"put") {
    std::u16string data = command.get_text(u"data", false);
    if (sync->upload_state != Sync::Upload::Receiving) {
      drop_upload();
      sync->upload_state = Sync::Upload::Receiving;
    }
    std::string bytes = service::base64_decode(data);
    long long announced = parse_decimal(command.get_text(u"size"));
    const auto held = static_cast<std::size_t>(sync->upload.size());
    if (held + bytes.size() > settings_.max_copy ||
        (announced > 0 && static_cast<unsigned long long>(announced) > settings_.max_copy)) {
      drop_upload();
      throw ApiError(code::kTooLarge, u"The database is larger than this service keeps.");
    }
    // The bytes of all unfinished uploads together are bounded too: beyond that the service is
    // busy, and this upload is dropped so that its room goes back at once.
    bool added = false;
    try {
      added = sync->upload.append(bytes, settings_.max_upload_bytes);
    } catch (...) {
      sync->upload_state = Sync::Upload::None;  // the buffer cleared itself
      throw;
    }
    if (!added) {
      drop_upload();
      busy();
    }
    if (!command.get_bool(u"next")) sync->upload_state = Sync::Upload::Complete;
  } else {  // "end"
    sync->state = -1;
    if (sync->upload_state == Sync::Upload::Receiving)
      throw ApiError(code::kInvalidContext, u"The upload is incomplete.");
    if (sync->upload_state == Sync::Upload::Complete) {
      std::optional<CopyInfo> stored;
      const bool empty = sync->upload.size() == 0;
      try {
        if (!empty)
          stored = store_.replace_copy(sync->account, sync->stat_version, sync->upload,
                                       clock::utc_seconds());
      } catch (...) {
        drop_upload();
        throw;
      }
      drop_upload();
      if (empty) throw ApiError(code::kInvalidRequest, u"An empty upload is not stored.");
      if (!stored)
        throw ApiError(code::kCopyChanged, u"The account's copy changed. Please sync again.");
      put_copy(answer, *stored);
    } else {
      put_copy(answer, store_.copy_info(sync->account));
    }
  }
  return answer;
}

JsonObject SyncHub::report_ids(const Caller& caller, const std::string& id,
                               const JsonObject& request) {
  IdClaim claim;
  std::tie(claim.type_start, claim.type_count) = id_range(request, u"type_start", u"type_count");
  std::tie(claim.record_start, claim.record_count) =
      id_range(request, u"record_start", u"record_count");
  {
    std::lock_guard lock(mutex_);
    find(caller, id);
  }
  std::optional<Counters> counters = store_.claim_ids(caller.account_id, claim);
  if (!counters)
    throw ApiError(code::kIdsTaken,
                   u"Another sync gave out these ids meanwhile. Please sync again.");
  JsonObject answer;
  put_counters(answer, *counters);
  return answer;
}

void SyncHub::post(const Caller& caller, const std::string& id, std::string_view message) {
  bool blank = message.find_first_not_of(" \t\r\n") == std::string_view::npos;
  std::string stored = blank ? std::string("{}") : std::string(message);
  Resumptions resumptions;
  std::lock_guard lock(mutex_);
  auto sync = find(caller, id);
  if (sync->with_server) throw ApiError(code::kInvalidContext, u"A server sync has no relay.");
  int side = 1 - side_of(sync->sessions, caller);
  if (auto receiver = sync->receiver[side]) {
    // The other device waits for this very message (its inbox is empty): it goes straight there.
    JsonObject answer;
    answer.parse_json(stored);
    unpark(*receiver);
    resumptions.add(receiver, answer_with(std::move(answer)));
    return;
  }
  auto& queue = sync->inbox[side];
  std::size_t& queued = sync->inbox_bytes[side];
  if (queue.size() >= static_cast<std::size_t>(settings_.relay_queue) ||
      queued + stored.size() > std::max(kRelayBytes, settings_.max_body))
    throw ApiError(code::kServerBusy, u"The other device is not reading its messages.");
  if (relay_bytes_ + stored.size() > settings_.max_relay_bytes) busy();
  queued += stored.size();
  relay_bytes_ += stored.size();
  queue.push_back(std::move(stored));
}

std::optional<JsonObject> SyncHub::receive(const Caller& caller, const std::string& id,
                                           const JsonObject& request, Pending& pending) {
  int timeout = wait_timeout(request);
  Resumptions resumptions;
  std::lock_guard lock(mutex_);
  const EndedSync* ended = nullptr;
  auto sync = find(caller, id, &ended);
  if (!sync) {
    if (ended->with_server) throw ApiError(code::kInvalidContext, u"A server sync has no relay.");
    if (ended->canceled) return canceled_message();
    already_ended();
  }
  if (sync->with_server) throw ApiError(code::kInvalidContext, u"A server sync has no relay.");
  int side = side_of(sync->sessions, caller);
  // One receive waits per side: a newer one replaces it, as a newer pairing request does.
  if (auto older = sync->receiver[side]; older && unpark(*older))
    resumptions.add(older, timed_out(false));
  auto& queue = sync->inbox[side];
  if (!queue.empty()) {
    JsonObject message;
    message.parse_json(queue.front());
    sync->inbox_bytes[side] -= queue.front().size();
    relay_bytes_ -= queue.front().size();
    queue.pop_front();
    return message;
  }
  if (stopping_) throw_stopping();
  if (timeout == 0) throw_timed_out(false);
  auto me = park(caller, timeout, pending);
  me->sync = sync;
  me->side = side;
  sync->receiver[side] = me;
  return std::nullopt;
}

void SyncHub::end(const Caller& caller, const std::string& id, const JsonObject& request) {
  std::u16string reason = request.get_text(u"reason", false);
  if (reason != u"done" && reason != u"cancel")
    throw ApiError(code::kInvalidRequest, u"\"reason\" must be \"done\" or \"cancel\".");
  std::shared_ptr<Sync> sync;
  {
    Resumptions resumptions;
    std::lock_guard lock(mutex_);
    sync = find(caller, id);
    sync->ended = true;
    sync->canceled = reason == u"cancel";
    for (int i = 0; i < 2; ++i) {
      relay_bytes_ -= sync->inbox_bytes[i];
      std::deque<std::string>().swap(sync->inbox[i]);
      sync->inbox_bytes[i] = 0;
      // A waiting receive learns at once that the other device ended the sync.
      if (auto receiver = sync->receiver[i]; receiver && unpark(*receiver))
        resumptions.add(receiver, sync->canceled ? answer_with(canceled_message()) : ended());
    }
    // Only what late requests need stays, and only for the account's latest ended syncs.
    AccountSyncs& account = accounts_[sync->account];
    --account.open;
    EndedSync& kept = account.ended.emplace_back();
    kept.id = sync->id;
    kept.with_server = sync->with_server;
    kept.canceled = sync->canceled;
    kept.ended_at = clock::utc_seconds();
    kept.sessions[0] = sync->sessions[0];
    kept.sessions[1] = sync->sessions[1];
    if (account.ended.size() > kEndedSyncsKept) account.ended.pop_front();
    syncs_.erase(sync->id);
  }
  // The upload buffer belongs to the command lock; commands check "ended" after taking it.
  std::lock_guard commands(sync->command_mutex);
  sync->upload.clear();
  sync->upload_state = Sync::Upload::None;
}

}  // namespace tovr::server
