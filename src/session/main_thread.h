#pragma once
// The process-wide event queue between the session's worker threads and the user-interface
// thread. Workers post events (progress, results), make blocking calls (read or write the
// session's state) and blocking asks (questions to the user); the user-interface thread drains
// the queue when the registered session's wake_ui tells it to, and every message is handed to the
// session that owns the sending thread.
//
// Routing: a message goes to the sender's session when the sender still has one and that
// session's slot for the sender's index still holds the very sender. Otherwise an event goes to
// the session named by its "__session" parameter (a handle of the session that started the task,
// Session::handle), and a call or ask goes nowhere: the call fails in the worker with
// OperationCanceled, the ask is answered with cancel.
#include <mutex>
#include <thread>

#include "core/event_thread.h"

namespace tovr::wallet {

class Session;

class MainThread : public service::EventThread {
 public:
  /// The one instance of the process. It is never destroyed, so that a detached worker that
  /// ends after main returns still finds it.
  static MainThread& instance();

  /// Makes session the one user-interface session (the one woken by notify) and the calling
  /// thread the user-interface thread. Ignored, answering false, while another is registered.
  bool register_session(Session& session);
  /// Unregisters session if it is the registered one. After it returns, notify no longer
  /// touches the session.
  void unregister_session(const Session& session);
  bool is_registered(const Session& session);
  /// The thread of the last successful register_session (default-constructed before).
  std::thread::id ui_thread();

 protected:
  void on_event(const std::u16string& name, const service::JsonObject& parameters,
                service::WorkerThread* sender) override;
  /// On the sender's session; a sender without one gets OperationCanceled.
  void on_call(const std::u16string& name, service::MessageData data,
               service::WorkerThread& sender) override;
  /// On the sender's session; no session, or a session that does not take the question:
  /// answered with cancel at once.
  void on_ask(const std::u16string& name, service::MessageData data,
              service::WorkerThread& sender) override;
  /// wake_ui of the registered session, on the posting thread.
  void notify() noexcept override;

 private:
  MainThread() = default;

  std::mutex mutex_;  // guards registered_ and ui_thread_; held while wake_ui runs
  Session* registered_ = nullptr;
  std::thread::id ui_thread_;
};

}  // namespace tovr::wallet
