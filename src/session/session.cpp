#include "session/session.h"

#include <ifaddrs.h>
#include <net/if.h>

#include <cassert>
#include <map>
#include <mutex>

#include "core/clock.h"
#include "core/thread.h"
#include "core/trace.h"
#include "core/wipe.h"
#include "session/async_thread.h"
#include "session/auto_update_thread.h"
#include "session/idle_net_thread.h"
#include "session/main_service_thread.h"
#include "session/main_thread.h"
#include "session/messages.h"
#include "session/session_end.h"

namespace tovr::wallet {
namespace {

using service::JsonObject;

// Hand-over waits of start_task and the grace time of abandon_thread.
constexpr std::uint32_t kNewThreadHandOverMs = 2000;
constexpr std::uint32_t kHandOverMs = 200;
constexpr std::uint32_t kAbandonGraceMs = 1000;
// Intervals of tick.
constexpr std::uint32_t kSaveIntervalMs = 800;
constexpr std::uint32_t kAutoSyncIntervalMs = 10'000;
constexpr std::uint32_t kClockCheckIntervalMs = 20'000;
constexpr std::uint32_t kClockMaxAgeSeconds = 86'400;
// idle_net_check does not retry a clock correction sooner than this.
constexpr std::uint32_t kAdjustRetryMs = 2000;

// Live sessions by handle, for events whose sender no longer names its session.
struct SessionRegistry {
  std::mutex mutex;
  std::map<std::int32_t, Session*> sessions;
  std::int32_t last_handle = 0;
};

SessionRegistry& registry() {
  static SessionRegistry* r = new SessionRegistry;  // never destroyed, as MainThread
  return *r;
}

std::int32_t register_handle(Session* session) {
  SessionRegistry& r = registry();
  std::lock_guard lock(r.mutex);
  const std::int32_t handle = ++r.last_handle;
  r.sessions[handle] = session;
  return handle;
}

}  // namespace

Session::Session(service::ServiceConfig config)
    : config_(std::move(config)), handle_(register_handle(this)) {
  reset_tick_stamps();
}

Session::~Session() {
  // By now the subclass part is gone: a worker's wake_ui or event could reach a half-destroyed
  // object. Subclasses stop the session in their own destructor (see the header).
  const bool still_started = MainThread::instance().is_entered(*this);
  if (still_started)
    trace("Session destroyed while started: stop() it in the subclass destructor\n");
  assert(!still_started && "a started Session must be stopped in its subclass destructor");
  for (int i = 0; i < kThreadCount; ++i) {
    if (AsyncThread* thread = threads_[static_cast<std::size_t>(i)]) {
      MainThread::instance().answer(*thread, false);
      thread->stop();  // detaches the session (on_stop)
      threads_[static_cast<std::size_t>(i)] = nullptr;
    }
  }
  MainThread::instance().unregister_session(*this);
  SessionRegistry& r = registry();
  std::lock_guard lock(r.mutex);
  r.sessions.erase(handle_);
}

Session* Session::from_handle(std::int32_t handle) {
  SessionRegistry& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.sessions.find(handle);
  return it == r.sessions.end() ? nullptr : it->second;
}

// ---- Life cycle

void Session::start() {
  MainThread::instance().register_session(*this);
  auth_ = AuthState();
  std::string text;
  load_auth_state(text);
  // A damaged state is no account: the user signs in again.
  std::optional<AuthState> loaded = AuthState::parse(text);
  if (!loaded || text.empty()) {
    dbv_server_ = dbv_syncl_ = dbv_syncs_ = 0;
  } else {
    auth_ = std::move(*loaded);
    clock::set_correction(auth_.clock_correction());
    const sync::SyncVersions versions = auth_.versions();
    dbv_server_ = static_cast<std::int32_t>(versions.dbv_server);
    dbv_syncl_ = static_cast<std::int32_t>(versions.dbv_syncl);
    dbv_syncs_ = static_cast<std::int32_t>(versions.dbv_syncs);
  }
  auth_dirty_ = false;
}

void Session::stop() {
  ErrorHolder save_error;
  if (database_ && !database_->no_database()) {
    try {
      database_->close();  // saves first when dirty
    } catch (const Exception& e) {
      save_error.assign(e);
    }
  }
  for (std::size_t i = 0; i < threads_.size(); ++i) {
    AsyncThread* thread = threads_[i];
    if (!thread) continue;
    // A question nobody will answer any more would hold its worker for ever.
    MainThread::instance().answer(*thread, false);
    question_open_[i] = false;
    thread->stop();
    threads_[i] = nullptr;
  }
  try {
    save_auth_state_now();
  } catch (const Exception& e) {
    if (save_error.is_empty()) save_error.assign(e);
  }
  // Whatever failed, no worker may wake this session any more.
  MainThread::instance().unregister_session(*this);
  save_error.rethrow_if_set();
}

// ---- Tasks

void Session::start_task(int index, std::u16string_view name, const JsonObject& parameters) {
  const auto slot = static_cast<std::size_t>(index);
  errors_.at(slot).clear();
  JsonObject task = parameters;
  task.set_int(param::kTask, ++task_numbers_[slot]);
  // The worker keeps its own copy; this one (a sign-up's password) is overwritten when it goes.
  const ScopedWipe wipe_task(task);
  for (int attempt = 0;; ++attempt) {
    std::uint32_t hand_over = kHandOverMs;
    if (!threads_[slot]) {
      AsyncThread* thread = create_thread(index);
      try {
        thread->create_and_run(u"", true);
      } catch (...) {
        delete thread;  // never started: still ours
        throw;
      }
      threads_[slot] = thread;
      question_open_[slot] = false;
      hand_over = kNewThreadHandOverMs;
    }
    try {
      threads_[slot]->post_task(name, task, hand_over);
      return;
    } catch (const service::ThreadBusy&) {
      if (attempt > 0) throw;
    }
    abandon_thread(index);
  }
}

void Session::abandon_thread(int index) {
  const auto slot = static_cast<std::size_t>(index);
  AsyncThread* thread = threads_.at(slot);
  if (!thread) return;
  if (std::optional<service::QueuedMessage> pending = thread->pending_message();
      pending && pending->kind == service::MessageKind::ask && pending->name == kAskUser) {
    release_question(index, false);
    return;
  }
  try {
    thread->cancel_and_wait(kAbandonGraceMs);
    return;
  } catch (const service::ThreadBusy&) {
  }
  // Still busy: let it finish on its own, apart from this session. It may delete itself as soon
  // as it is asked to quit, so it is not touched after stop.
  thread->detach_session();
  thread->stop();
  threads_[slot] = nullptr;
  question_open_[slot] = false;
  report_status(index, status::kCanceled, {}, kNoRatio);
}

bool Session::thread_busy(int index) {
  AsyncThread* thread = threads_.at(static_cast<std::size_t>(index));
  return thread && thread->is_busy();
}

void Session::start_sync(bool with_server) {
  JsonObject params;
  for (std::u16string_view key : {auth_key::kDbvSyncl, auth_key::kDbvSyncs})
    if (auth_.has(key)) params.set_text(key, auth_.get_text(key));
  params.set_bool(param::kWithServer, with_server);
  sync_hint_ = false;
  start_task(kMainServiceIndex, task::kSync, params);
}

void Session::start_login() { start_task(kMainServiceIndex, task::kLogin, JsonObject()); }

void Session::start_signup(std::u16string_view username, std::u16string_view password) {
  JsonObject params;
  params.set_text(param::kUsername, username);
  params.set_text(param::kPassword, password);
  const ScopedWipe wipe_params(params);
  start_task(kMainServiceIndex, task::kSignup, params);
}

void Session::check_new_version(std::int32_t cookie) {
  JsonObject params;
  params.set_int(param::kCookie, cookie);
  start_task(kAutoUpdateIndex, task::kCheckNewVersion, params);
}

void Session::download_update(std::u16string_view image_url, std::u16string_view file_path,
                              std::u16string_view temp_dir, std::int32_t cookie) {
  JsonObject params;
  params.set_text(update_key::kImageUrl, image_url);
  params.set_text(param::kFilePath, file_path);
  params.set_text(param::kTempDir, temp_dir);
  params.set_int(param::kCookie, cookie);
  // Without a check that promised this very image, nothing can verify it: the download then
  // fails as an invalid image.
  if (image_url == checked_image_url_) write_update_digest(checked_image_, params);
  start_task(kAutoUpdateIndex, task::kDownloadUpdate, params);
}

// ---- Account

bool Session::signed_in() const { return auth_.signed_in(); }

void Session::sign_off(bool keep_data) {
  // The service is told in the background, from a copy taken before the state forgets the
  // session; nothing here waits for it, and its failure changes nothing below.
  end_service_session(config_, auth_);
  auth_.sign_off();
  dbv_server_ = dbv_syncl_ = dbv_syncs_ = 0;
  auth_dirty_ = true;
  save_auth_state_now();
  if (keep_data && database_) database_->detach_from_account();
}

// ---- Periodic work

void Session::reset_tick_stamps() { tick_stamps_.fill(clock::tick_ms()); }

void Session::tick() {
  if (clock::ticks_since(tick_stamps_[0]) >= kSaveIntervalMs) {
    tick_stamps_[0] = clock::tick_ms();
    save_auth_state_now();
    if (database_ && !database_->no_database() && database_->is_dirty()) database_->save();
  }
  if (clock::ticks_since(tick_stamps_[1]) >= kAutoSyncIntervalMs) {
    tick_stamps_[1] = clock::tick_ms();
    if (!thread_busy(kMainServiceIndex) && database_ && !database_->no_database() && signed_in() &&
        can_auto_sync() && idle_net_check())
      start_auto_sync();
  }
  if (clock::ticks_since(tick_stamps_[2]) >= kClockCheckIntervalMs) {
    tick_stamps_[2] = clock::tick_ms();
    if (clock::clock_adjust_due(kClockMaxAgeSeconds)) idle_net_check();
  }
}

bool Session::idle_net_check() {
  if (!internet_connected()) return false;
  // Only the clock check's own record counts: any other request (a download in progress, a
  // failed update check) marks the network as working without having corrected the clock.
  const AdjustTimeAttempt last = last_adjust_time();
  if (!thread_busy(kIdleNetIndex)) {
    const bool recent = last.attempted && clock::ticks_since(last.tick) < kAdjustRetryMs;
    if (!recent) start_task(kIdleNetIndex, task::kAdjustTime, JsonObject());
  }
  return last.ok;
}

bool Session::internet_connected() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return true;  // cannot tell: let the requests find out
  bool up = false;
  for (const ifaddrs* a = list; a && !up; a = a->ifa_next)
    up = a->ifa_addr && (a->ifa_flags & IFF_UP) && !(a->ifa_flags & IFF_LOOPBACK);
  freeifaddrs(list);
  return up;
}

void Session::save_auth_state_now() {
  const clock::Correction correction = clock::correction();
  if (!auth_dirty_ && auth_.clock_correction() == correction) return;
  auth_.set_clock_correction(correction);
  auth_.set_versions(dbv_server_, dbv_syncl_, dbv_syncs_);
  save_auth_state(auth_.persisted_json());
  auth_dirty_ = false;
}

// ---- Threads

AsyncThread* Session::create_thread(int index) {
  switch (index) {
    case kMainServiceIndex:
      return new MainServiceThread(*this, config_);
    case kIdleNetIndex:
      return new IdleNetThread(*this, config_);
    case kAutoUpdateIndex:
      return new AutoUpdateThread(*this, config_);
    default:
      throw InternalError(u"no session thread has this index");
  }
}

void Session::report_status(int index, int status, std::u16string_view message,
                            std::int32_t ratio) {
  if (index < 0 || index >= 32 || !(status_mask_ & (1u << index))) return;
  reporting_index_ = index;
  struct Restore {
    int& index;
    ~Restore() { index = kNotReporting; }
  } restore{reporting_index_};
  on_status(status, std::u16string(message), ratio);
}

}  // namespace tovr::wallet
