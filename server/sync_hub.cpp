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

/// Appends to an upload whose new size the caller has checked against `limit`, without letting
/// its allocation grow past `limit`: std::string's own growth would double it.
void append_within(std::string& buffer, std::string_view bytes, std::size_t limit) {
  std::size_t needed = buffer.size() + bytes.size();
  if (needed > buffer.capacity()) {
    std::string grown;
    grown.reserve(std::min(limit, std::max(needed, 2 * buffer.capacity())));
    grown.append(buffer);
    buffer.swap(grown);
  }
  buffer.append(bytes);
}

JsonObject canceled_message() {
  JsonObject m;
  m.set_text(u"rem_res_code", u"Canceled");
  m.set_text(u"rem_res_mesg", u"The other device canceled the sync.");
  return m;
}
}  // namespace

/// An open sync. Ending one takes it out of the hub at once (see EndedSync); requests already
/// holding it see `ended`.
struct SyncHub::Sync {
  std::string id;
  std::int64_t account = 0;
  bool with_server = false;
  std::string sessions[2];              // device sync: the two paired sessions; server: [0]
  std::deque<std::string> inbox[2];     // relay: messages waiting for sessions[i], as posted
  std::size_t inbox_bytes[2] = {0, 0};  // their total size
  std::condition_variable arrived;      // a message arrived, or the sync ended
  std::int64_t last_activity = 0;
  bool ended = false;
  bool canceled = false;
  int waiters = 0;

  // Server sync commands, one at a time (guarded by command_mutex).
  std::mutex command_mutex;
  int state = 0;  // 0 before "stat", 1 after it, -1 after "end"
  std::uint32_t stat_version = 0;
  std::int64_t read_size = 0;
  std::int64_t read_position = 0;  // 0 = the next "get" starts a new download
  std::string upload;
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
  std::deque<EndedSync> ended;  // oldest first, at most kEndedSyncsKept
};

struct SyncHub::Waiter {
  std::int64_t account = 0;
  std::string session;
  std::uint32_t cpu_index = 0;
  std::condition_variable paired;
  bool done = false;
  std::optional<JsonObject> answer;  // set when paired
};

SyncHub::SyncHub(Store& store, const Settings& settings)
    : store_(store),
      settings_(settings),
      // Waits never take the last threads, so that ordinary requests are always served.
      max_long_polls_(std::max(1, settings.threads - std::max(2, settings.threads / 8))) {}

SyncHub::~SyncHub() { shutdown(); }

void SyncHub::shutdown() {
  std::lock_guard lock(mutex_);
  stopping_ = true;
  for (auto& [id, sync] : syncs_) sync->arrived.notify_all();
  for (auto& waiter : waiting_) waiter->paired.notify_all();
}

std::size_t SyncHub::open_syncs() {
  std::lock_guard lock(mutex_);
  return syncs_.size();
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
  const std::size_t inline_room = std::string().capacity();  // no allocation
  for (const auto& sync : open) {
    std::lock_guard commands(sync->command_mutex);
    if (sync->upload.capacity() > inline_room) total += sync->upload.capacity();
  }
  return total;
}

void SyncHub::sweep(std::int64_t now) {
  if (now - last_sweep_ < kSweepInterval && now >= last_sweep_) return;
  last_sweep_ = now;
  std::erase_if(syncs_, [&](const auto& entry) {
    const Sync& s = *entry.second;
    if (s.waiters > 0 || now - s.last_activity < settings_.sync_idle) return false;
    --accounts_[s.account].open;
    return true;
  });
  for (auto it = accounts_.begin(); it != accounts_.end();) {
    AccountSyncs& account = it->second;
    std::erase_if(account.ended,
                  [&](const EndedSync& e) { return now - e.ended_at >= settings_.sync_idle; });
    it = account.open == 0 && account.ended.empty() ? accounts_.erase(it) : std::next(it);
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
  auto sync = std::make_shared<Sync>();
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

JsonObject SyncHub::start(const Caller& caller, const JsonObject& request) {
  if (!request.get_bool(u"with_server")) return pair_device(caller, request);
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

JsonObject SyncHub::pair_device(const Caller& caller, const JsonObject& request) {
  auto cpu_index = static_cast<std::uint32_t>(request.get_int(u"cpu_index"));
  int timeout = wait_timeout(request);
  // Read before taking the lock: both devices get the counters as they are at pairing time.
  Counters counters = store_.counters(caller.account_id);

  std::unique_lock lock(mutex_);
  sweep(clock::utc_seconds());
  if (stopping_) throw ApiError(code::kServiceStopping, u"The service is stopping.");
  // A new request from the same session replaces its older one, which then times out; it
  // is gone before the search, so that it can never be paired later.
  for (auto it = waiting_.begin(); it != waiting_.end();) {
    if ((*it)->session == caller.session_hash) {
      (*it)->done = true;
      (*it)->paired.notify_all();
      it = waiting_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
    Waiter& partner = **it;
    if (partner.account != caller.account_id || partner.session == caller.session_hash) continue;
    auto sync = create(caller, false, partner.session);
    // The faster device merges; on a tie the one that asked first does.
    bool caller_is_master = cpu_index > partner.cpu_index;
    JsonObject common;
    common.set_text(u"remote", u"device");
    common.set_text(u"syncid", widen(sync->id));
    put_counters(common, counters);
    JsonObject mine = common, theirs = common;
    mine.set_text(u"role", caller_is_master ? u"master" : u"slave");
    theirs.set_text(u"role", caller_is_master ? u"slave" : u"master");
    partner.answer = std::move(theirs);
    partner.done = true;
    partner.paired.notify_all();
    waiting_.erase(it);
    return mine;
  }

  if (timeout == 0) throw ApiError(code::kTimeout, u"No other device asked to sync.");
  if (long_polls_ >= max_long_polls_)
    throw ApiError(code::kServerBusy, u"The service is busy. Please try again later.");

  auto me = std::make_shared<Waiter>();
  me->account = caller.account_id;
  me->session = caller.session_hash;
  me->cpu_index = cpu_index;
  waiting_.push_back(me);
  ++long_polls_;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout);
  me->paired.wait_until(lock, deadline, [&] { return me->done || stopping_; });
  --long_polls_;
  if (me->answer) return *me->answer;
  waiting_.remove(me);
  if (stopping_) throw ApiError(code::kServiceStopping, u"The service is stopping.");
  throw ApiError(code::kTimeout, u"No other device asked to sync.");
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
      sync->upload.clear();
      sync->upload_state = Sync::Upload::Receiving;
    }
    std::string bytes = service::base64_decode(data);
    long long announced = parse_decimal(command.get_text(u"size"));
    if (sync->upload.size() + bytes.size() > settings_.max_copy ||
        (announced > 0 && static_cast<unsigned long long>(announced) > settings_.max_copy)) {
      std::string().swap(sync->upload);
      sync->upload_state = Sync::Upload::None;
      throw ApiError(code::kTooLarge, u"The database is larger than this service keeps.");
    }
    append_within(sync->upload, bytes, settings_.max_copy);
    if (!command.get_bool(u"next")) sync->upload_state = Sync::Upload::Complete;
  } else {  // "end"
    sync->state = -1;
    if (sync->upload_state == Sync::Upload::Receiving)
      throw ApiError(code::kInvalidContext, u"The upload is incomplete.");
    if (sync->upload_state == Sync::Upload::Complete) {
      std::string data;
      data.swap(sync->upload);
      sync->upload_state = Sync::Upload::None;
      if (data.empty()) throw ApiError(code::kInvalidRequest, u"An empty upload is not stored.");
      std::optional<CopyInfo> stored =
          store_.replace_copy(sync->account, sync->stat_version, data, clock::utc_seconds());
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
  std::lock_guard lock(mutex_);
  auto sync = find(caller, id);
  if (sync->with_server) throw ApiError(code::kInvalidContext, u"A server sync has no relay.");
  int side = 1 - side_of(sync->sessions, caller);
  auto& queue = sync->inbox[side];
  std::size_t& queued = sync->inbox_bytes[side];
  if (queue.size() >= static_cast<std::size_t>(settings_.relay_queue) ||
      queued + stored.size() > std::max(kRelayBytes, settings_.max_body))
    throw ApiError(code::kServerBusy, u"The other device is not reading its messages.");
  queued += stored.size();
  queue.push_back(std::move(stored));
  sync->arrived.notify_all();
}

JsonObject SyncHub::receive(const Caller& caller, const std::string& id,
                            const JsonObject& request) {
  int timeout = wait_timeout(request);
  std::unique_lock lock(mutex_);
  const EndedSync* ended = nullptr;
  auto sync = find(caller, id, &ended);
  if (!sync) {
    if (ended->with_server) throw ApiError(code::kInvalidContext, u"A server sync has no relay.");
    if (ended->canceled) return canceled_message();
    already_ended();
  }
  if (sync->with_server) throw ApiError(code::kInvalidContext, u"A server sync has no relay.");
  int side = side_of(sync->sessions, caller);
  auto& queue = sync->inbox[side];
  auto ready = [&] { return !queue.empty() || sync->ended || stopping_; };
  if (!ready() && timeout > 0) {
    if (long_polls_ >= max_long_polls_)
      throw ApiError(code::kServerBusy, u"The service is busy. Please try again later.");
    ++long_polls_;
    ++sync->waiters;
    sync->arrived.wait_until(lock, std::chrono::steady_clock::now() + std::chrono::seconds(timeout),
                             ready);
    --sync->waiters;
    --long_polls_;
    sync->last_activity = clock::utc_seconds();
  }
  if (sync->ended) {
    if (sync->canceled) return canceled_message();
    already_ended();
  }
  if (queue.empty()) {
    if (stopping_) throw ApiError(code::kServiceStopping, u"The service is stopping.");
    throw ApiError(code::kTimeout, u"No message from the other device.");
  }
  JsonObject message;
  message.parse_json(queue.front());
  sync->inbox_bytes[side] -= queue.front().size();
  queue.pop_front();
  return message;
}

void SyncHub::end(const Caller& caller, const std::string& id, const JsonObject& request) {
  std::u16string reason = request.get_text(u"reason", false);
  if (reason != u"done" && reason != u"cancel")
    throw ApiError(code::kInvalidRequest, u"\"reason\" must be \"done\" or \"cancel\".");
  std::shared_ptr<Sync> sync;
  {
    std::lock_guard lock(mutex_);
    sync = find(caller, id);
    sync->ended = true;
    sync->canceled = reason == u"cancel";
    for (int i = 0; i < 2; ++i) {
      std::deque<std::string>().swap(sync->inbox[i]);
      sync->inbox_bytes[i] = 0;
    }
    sync->arrived.notify_all();  // waiting receives hold the sync and see it ended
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
  std::string().swap(sync->upload);
  sync->upload_state = Sync::Upload::None;
}

}  // namespace tovr::server
