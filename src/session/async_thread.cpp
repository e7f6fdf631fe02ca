#include "session/async_thread.h"

#include <condition_variable>
#include <set>

#include "core/clock.h"
#include "service/account_info.h"
#include "service/defaults.h"
#include "service/proxy_credentials.h"
#include "session/main_thread.h"
#include "session/messages.h"
#include "session/session.h"

namespace tovr::wallet {
namespace {

using service::JsonObject;

// Every AsyncThread object of the process. The user-interface thread looks senders up here
// before it reads them, and a thread's object leaves it (in its destructor) only under the same
// lock, so a looked-up sender cannot be deleted while it is read.
struct LiveThreads {
  std::mutex mutex;
  std::condition_variable changed;
  std::set<const service::WorkerThread*> threads;
};

LiveThreads& live_threads() {
  static LiveThreads* live = new LiveThreads;  // never destroyed: detached threads may outlive main
  return *live;
}

}  // namespace

AsyncThread::AsyncThread(Session& session, int index, service::ServiceConfig config)
    : TovrClient(std::move(config)),
      index_(index),
      session_handle_(session.handle()),
      session_(&session) {
  set_user_agent(service::defaults::kUserAgent);
  LiveThreads& live = live_threads();
  std::lock_guard lock(live.mutex);
  live.threads.insert(static_cast<service::WorkerThread*>(this));
}

AsyncThread::~AsyncThread() {
  LiveThreads& live = live_threads();
  {
    std::lock_guard lock(live.mutex);
    live.threads.erase(static_cast<service::WorkerThread*>(this));
  }
  live.changed.notify_all();
}

Session* AsyncThread::session() {
  std::lock_guard lock(session_mutex_);
  return session_;
}

void AsyncThread::detach_session() {
  std::lock_guard lock(session_mutex_);
  session_ = nullptr;
}

std::size_t AsyncThread::live_count() {
  LiveThreads& live = live_threads();
  std::lock_guard lock(live.mutex);
  return live.threads.size();
}

bool AsyncThread::wait_until_at_most(std::size_t count, std::uint32_t timeout_ms) {
  LiveThreads& live = live_threads();
  std::unique_lock lock(live.mutex);
  return live.changed.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                               [&] { return live.threads.size() <= count; });
}

bool AsyncThread::describe_sender(const service::WorkerThread* sender, Session** session,
                                  int* index) {
  LiveThreads& live = live_threads();
  std::lock_guard lock(live.mutex);
  if (!sender || !live.threads.contains(sender)) return false;
  // Only AsyncThreads enter the set, so the downcast is sound.
  auto* thread = static_cast<AsyncThread*>(const_cast<service::WorkerThread*>(sender));
  *session = thread->session();
  *index = thread->index_;
  return true;
}

// ---- Reports, calls and asks

void AsyncThread::report(int status, std::u16string_view text, std::int32_t ratio) {
  JsonObject params;
  params.set_int(param::kStatus, status);
  params.set_text(param::kMessage, text);
  params.set_int(param::kRatio, ratio);
  post(event::kUpdateStatus, std::move(params));
}

void AsyncThread::progress(std::u16string_view text, std::int32_t ratio) {
  report(status::kProgress, text, ratio);
}

void AsyncThread::post(std::u16string_view name, JsonObject parameters) {
  if (!session()) throw OperationCanceled();
  parameters.set_int(param::kSession, session_handle_);
  MainThread::instance().post_event(name, parameters, this);
}

void AsyncThread::call(std::u16string_view name, service::MessageData data) {
  if (!session()) throw OperationCanceled();
  MainThread::instance().call(name, data);
}

void AsyncThread::ask(JsonObject& params) {
  if (!session()) throw OperationCanceled();
  MainThread::instance().ask(kAskUser, &params);
}

void AsyncThread::refresh_auth_info() {
  JsonObject info;
  call(call::kGetAuthInfoToken, &info);
  auth_ = std::move(info);
  const std::u16string token = auth_.get_text(service::account_key::kAuthToken);
  if (token.empty())
    remove_header(service::kAuthorizationHeader);
  else
    set_header(service::kAuthorizationHeader, token);
}

// ---- WorkerThread

bool AsyncThread::handle_task(const std::u16string& name, const JsonObject& parameters) {
  task_parameters_ = parameters;
  task_number_ = task_parameters_.get_int(param::kTask);
  task_parameters_.remove_key(param::kTask);
  report(status::kStarted, {}, kNoRatio);
  bool keep_running;
  {
    // Also when the task fails: before its error is reported.
    struct Forget {
      AsyncThread& thread;
      ~Forget() { thread.forget_task_secrets(); }
    } forget{*this};
    keep_running = run_task(name);
  }
  report(status::kFinished, {}, kNoRatio);
  return keep_running;
}

void AsyncThread::forget_task_secrets() {
  task_parameters_.wipe();
  // Fetched again from the account state when a proxy next asks.
  forget_proxy_credentials();
}

bool AsyncThread::handle_error(const Exception& error) {
  if (!session()) return false;
  try {
    call(call::kTaskError, &error);
  } catch (const Exception&) {
    // The session let go of this thread meanwhile (OperationCanceled): nobody to tell.
    return session() != nullptr;
  }
  return true;
}

void AsyncThread::on_cancel() {
  cancel();  // the service client's request in progress, if any
  MainThread::instance().discard_events_from(this);
}

void AsyncThread::on_stop() {
  MainThread::instance().discard_events_from(this);
  detach_session();
}

void AsyncThread::after_run() { MainThread::instance().discard_events_from(this); }

// ---- TovrClient hooks

void AsyncThread::ask_user(std::u16string_view type, JsonObject& object) {
  JsonObject question = object;
  question.set_text(question::kType, type);
  ask(question);
  question.remove_key(question::kType);
  object = std::move(question);
}

void AsyncThread::set_auth_info(const JsonObject& info) {
  service::apply_account_rule(auth_, info);
  call(call::kSetAuthInfo, static_cast<const JsonObject*>(&auth_));
}

void AsyncThread::get_auth_info(JsonObject& info) {
  // The session hands absent keys out as empty values: those are not part of the account.
  JsonObject present;
  for (const auto& [key, value] : auth_.entries())
    if (!value.empty()) present.set_text(key, value);
  service::copy_auth_info(present, info);
}

void AsyncThread::on_authorized() {
  auth_.set_text(service::account_key::kAuthToken,
                 request_headers().at(std::u16string(service::kAuthorizationHeader)));
  call(call::kSetAuthToken, static_cast<const JsonObject*>(&auth_));
}

void AsyncThread::get_proxy_credentials(std::u16string& credentials) {
  if (credentials.empty()) {
    std::u16string stored;
    call(call::kGetProxyAuth, &stored);
    if (!stored.empty()) {
      credentials = std::move(stored);
      return;
    }
  }
  // None stored, or the ones just tried were refused: ask, offering what was tried.
  const service::ProxyLogin tried = service::decode_proxy_credentials(credentials);
  JsonObject question;
  question.set_text(service::question::kUsername, tried.username);
  question.set_text(service::question::kPassword, tried.password);
  ask_user(question::kProxyAuth, question);
  credentials = service::encode_proxy_credentials(question.get_text(service::question::kUsername),
                                                  question.get_text(service::question::kPassword));
  call(call::kSetProxyAuth, static_cast<const std::u16string*>(&credentials));
}

}  // namespace tovr::wallet
