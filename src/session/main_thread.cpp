#include "session/main_thread.h"

#include <algorithm>

#include "session/async_thread.h"
#include "session/messages.h"
#include "session/session.h"

namespace tovr::wallet {
namespace {

// The session a call or ask of sender belongs to: the sender's own session, as long as that
// session's slot still holds the sender. The sender is blocked in the call, so it is alive.
Session* owning_session(service::WorkerThread& sender, AsyncThread** thread) {
  auto* async = dynamic_cast<AsyncThread*>(&sender);
  if (!async) return nullptr;
  Session* session = async->session();
  if (!session || session->thread(async->index()) != async) return nullptr;
  *thread = async;
  return session;
}

}  // namespace

MainThread& MainThread::instance() {
  static MainThread* const main_thread = new MainThread;  // never destroyed (see the header)
  return *main_thread;
}

bool MainThread::register_session(Session& session) {
  std::lock_guard lock(mutex_);
  const auto it = std::find_if(entries_.begin(), entries_.end(),
                               [&](const Entry& e) { return e.session == &session; });
  if (it == entries_.end()) entries_.push_back({&session, std::this_thread::get_id()});
  if (entries_.front().session != &session) return false;
  ui_thread_ = entries_.front().thread;
  return true;
}

void MainThread::unregister_session(const Session& session) {
  std::lock_guard lock(mutex_);
  const auto it = std::find_if(entries_.begin(), entries_.end(),
                               [&](const Entry& e) { return e.session == &session; });
  if (it == entries_.end()) return;
  const bool was_registered = it == entries_.begin();
  entries_.erase(it);
  if (!was_registered || entries_.empty()) return;
  // Hand over: the new registered session may have messages waiting that woke the old one.
  ui_thread_ = entries_.front().thread;
  try {
    entries_.front().session->wake_ui();
  } catch (...) {
    // As in notify: the next post wakes it again.
  }
}

bool MainThread::is_registered(const Session& session) {
  std::lock_guard lock(mutex_);
  return !entries_.empty() && entries_.front().session == &session;
}

bool MainThread::is_entered(const Session& session) {
  std::lock_guard lock(mutex_);
  return std::any_of(entries_.begin(), entries_.end(),
                     [&](const Entry& e) { return e.session == &session; });
}

std::thread::id MainThread::ui_thread() {
  std::lock_guard lock(mutex_);
  return ui_thread_;
}

void MainThread::on_event(const std::u16string& name, const service::JsonObject& parameters,
                          service::WorkerThread* sender) {
  Session* session = nullptr;
  int index = -1;
  // A sender that has ended cannot be read; its index is then unknown and the event has no
  // place to go (an ending thread drops its own events, so only a late straggler lands here).
  if (!AsyncThread::describe_sender(sender, &session, &index)) return;
  if (!session || static_cast<service::WorkerThread*>(session->thread(index)) != sender)
    session = Session::from_handle(parameters.get_int(param::kSession));
  if (session) session->dispatch_event(name, parameters, index);
}

void MainThread::on_call(const std::u16string& name, service::MessageData data,
                         service::WorkerThread& sender) {
  AsyncThread* thread = nullptr;
  Session* session = owning_session(sender, &thread);
  // A thread its session let go of is told so, rather than released with nothing done.
  if (!session) throw OperationCanceled();
  session->on_call(name, data, *thread);
}

void MainThread::on_ask(const std::u16string& name, service::MessageData data,
                        service::WorkerThread& sender) {
  AsyncThread* thread = nullptr;
  Session* session = owning_session(sender, &thread);
  if (!session || !session->on_ask(name, data, *thread)) answer(sender, false);
}

void MainThread::notify() noexcept {
  std::lock_guard lock(mutex_);
  if (entries_.empty()) return;
  try {
    entries_.front().session->wake_ui();
  } catch (...) {
    // Nothing to be done on the posting thread; the next post wakes the consumer again.
  }
}

}  // namespace tovr::wallet
