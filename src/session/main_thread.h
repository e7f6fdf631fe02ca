#pragma once
// The process-wide event queue between the session's worker threads and the user-interface
// thread. Workers post events (progress, results), make blocking calls (read or write the
// session's state) and blocking asks (questions to the user); the user-interface thread drains
// the queue when the registered session's wake_ui tells it to, and every message is handed to the
// session that owns the sending thread.
//
// Registration: every started session is entered in order; the first of them is the registered
// one, the only one notify wakes. When it leaves (Session::stop), the next started session takes
// its place and is woken once, so messages for its threads are never left waiting unannounced.
//
// Routing: a message goes to the sender's session when the sender still has one and that
// session's slot for the sender's index still holds the very sender. Otherwise an event goes to
// the session named by its "__session" parameter (a handle of the session that started the task,
// Session::handle), and a call or ask goes nowhere: the call fails in the worker with
// OperationCanceled, the ask is answered with cancel.
#include <mutex>
#include <thread>
#include <vector>

#include "core/event_thread.h"

namespace tovr::wallet {

class Session;

class MainThread : public service::EventThread {
 public:
  /// The one instance of the process. It is never destroyed, so that a detached worker that
  /// ends after main returns still finds it.
  static MainThread& instance();

  /// Enters session (started on the calling thread, its user-interface thread) after the sessions
  /// entered before. True when it is the registered one, the one woken by notify; otherwise it
  /// waits for its turn. Entering a session twice changes nothing.
  bool register_session(Session& session);
  /// Removes session. When it was the registered one, the next entered session becomes the
  /// registered one (its thread the user-interface thread) and is woken at once. After it
  /// returns, notify no longer touches session.
  void unregister_session(const Session& session);
  /// Whether session is the registered one.
  bool is_registered(const Session& session);
  /// Whether session was entered and not removed yet (registered or waiting).
  bool is_entered(const Session& session);
  /// The thread of the registered session (of the last one before; default-constructed before
  /// any).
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

  struct Entry {
    Session* session;
    std::thread::id thread;
  };

  std::mutex mutex_;            // guards entries_ and ui_thread_; held while wake_ui runs
  std::vector<Entry> entries_;  // in order of registration; the first is the registered one
  std::thread::id ui_thread_;
};

}  // namespace tovr::wallet
