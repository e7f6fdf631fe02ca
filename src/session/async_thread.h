#pragma once
// A worker thread of the session and its service client in one object. It runs one named task
// at a time; everything it needs from the session (the account state, answers of the user) it
// gets through blocking calls and asks on MainThread, which the user-interface thread handles, and
// everything it tells goes there as events. It never touches the session itself.
//
// Life: made by the session on its first task, started with auto delete (the object deletes
// itself when its thread ends). The session pointer is set at construction and cleared when the
// session stops or abandons the thread; from then on every report, call or ask throws
// OperationCanceled inside the worker, its task ends, handle_error finds no session and the
// thread ends.
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/queued_message.h"
#include "core/worker_thread.h"
#include "service/service_config.h"
#include "service/tovr_client.h"

namespace tovr::wallet {

class Session;

class AsyncThread : public service::WorkerThread, public service::TovrClient {
 public:
  /// A thread of session's slot index, speaking to the service of config, with the wallet's
  /// user agent. Throws ConfigError for an unusable service URL.
  AsyncThread(Session& session, int index, service::ServiceConfig config);
  ~AsyncThread() override;

  /// The session slot this thread belongs to (0, 1 or 2).
  int index() const { return index_; }
  /// The session handle its events carry as "__session".
  std::int32_t session_handle() const { return session_handle_; }
  /// The number the session gave the task this thread runs or ran last ("__task"; 0 before the
  /// first). Read it on the user-interface thread only while the thread is blocked in a call.
  std::int32_t task_number() const { return task_number_; }
  /// The owning session, or null once detached. Any thread.
  Session* session();
  /// Clears the session pointer. Any thread.
  void detach_session();

  /// How many thread objects exist in the process. Any thread.
  static std::size_t live_count();
  /// Waits until at most count thread objects exist (detached threads end on their own; 0 waits
  /// for all to end); false when timeout_ms ran out first.
  static bool wait_until_at_most(std::size_t count, std::uint32_t timeout_ms);
  /// For a sender that is a live AsyncThread: its session (may be null) and index, read while
  /// the object cannot go away. False for anything else (including a thread that has ended).
  static bool describe_sender(const service::WorkerThread* sender, Session** session, int* index);

 protected:
  // ---- For the task code (on this thread) --------------------------------------------------

  /// Posts "update_status" {"__session", "status", "mesg", "ratio"} with this thread as sender.
  void report(int status, std::u16string_view text, std::int32_t ratio);
  /// report with status 1.
  void progress(std::u16string_view text, std::int32_t ratio);
  /// Posts an event with "__session" added.
  void post(std::u16string_view name, service::JsonObject parameters);
  /// A blocking call on MainThread; errors of its handler are thrown here.
  void call(std::u16string_view name, service::MessageData data);
  /// The blocking ask "ask_user" with params; the answer is written into params.
  void ask(service::JsonObject& params);

  /// Runs the task name (its parameters: task_parameters). True keeps the thread running.
  virtual bool run_task(const std::u16string& name) = 0;
  const service::JsonObject& task_parameters() const { return task_parameters_; }

  /// Refreshes this thread's copy of the account state ("get_auth_info_token") and sets the
  /// "Authorization" header from its "auth_token", or removes it when that is empty.
  void refresh_auth_info();
  /// This thread's copy of the account state.
  service::JsonObject& auth_info() { return auth_; }

  // ---- WorkerThread -------------------------------------------------------------------------

  /// Takes the task's number out of its parameters, reports status 0, runs run_task, forgets the
  /// task's secrets (forget_task_secrets, also when it throws), reports status 3.
  bool handle_task(const std::u16string& name, const service::JsonObject& parameters) override;
  /// With a session: the call "task_error" (the session stores the error and reports status 4,
  /// or 5 for OperationCanceled); the thread keeps running. Without one: the thread ends.
  bool handle_error(const Exception& error) override;
  /// Aborts the request in progress and drops this thread's undelivered events.
  void on_cancel() override;
  /// Drops this thread's undelivered events and detaches the session.
  void on_stop() override;
  /// Drops this thread's undelivered events, so that none outlives the object.
  void after_run() override;

  // ---- TovrClient hooks ---------------------------------------------------------------------

  /// Asks the user through the session ("ask_user" with "type"); cancel throws
  /// OperationCanceled.
  void ask_user(std::u16string_view type, service::JsonObject& object) override;
  /// Applies the account rule to this thread's copy ("AccountDifferent"), then the call
  /// "set_auth_info".
  void set_auth_info(const service::JsonObject& info) override;
  /// The non-empty account fields and "auth_token" of this thread's copy.
  void get_auth_info(service::JsonObject& info) override;
  /// Keeps the new "Authorization" value as "auth_token" and makes the call "set_auth_token".
  void on_authorized() override;
  /// The stored proxy credentials ("get_proxy_auth") on the first try; after a refusal asks the
  /// user ("proxy_auth") and stores the answer ("set_proxy_auth").
  void get_proxy_credentials(std::u16string& credentials) override;

 private:
  /// Overwrites and drops the task's parameters (a sign-up's password) and the client's proxy
  /// credentials.
  void forget_task_secrets();

  const int index_;
  const std::int32_t session_handle_;
  std::mutex session_mutex_;
  Session* session_;  // guarded by session_mutex_
  service::JsonObject task_parameters_;
  std::int32_t task_number_ = 0;
  service::JsonObject auth_;
};

}  // namespace tovr::wallet
