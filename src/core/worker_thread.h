#pragma once
// A thread that sleeps until it is handed one named task, runs it, and can be asked to cancel
// or to quit. Tasks are handed over with post_task, which waits (polling every 10 ms) while the
// worker is still busy with the previous one; cancellation is cooperative (check_canceled at
// agreed points). A worker talks to the consumer thread through an EventThread; the reply
// condition, the pending message and the error holder serve its blocking calls and asks.
//
// Locks: the task condition's mutex guards busy, cancel, quit and the task; the reply
// condition's mutex guards the pending message and the error holder. This code never holds both.
// on_cancel and on_stop run with the task condition's mutex held (the mutex is recursive, so they
// may call is_busy or check_canceled); they may take the event queue's mutex but never a reply
// mutex.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/queued_message.h"
#include "core/sync.h"
#include "core/thread.h"

namespace tovr::service {

/// A worker stayed busy past the time-out of post_task or cancel_and_wait.
class ThreadBusy : public Exception {
 public:
  std::u16string_view class_name() const override { return u"ThreadBusy"; }
};

class WorkerThread : public thread::Thread {
 public:
  WorkerThread() = default;
  ~WorkerThread() override = default;

  // The operations below may be called from any thread.

  /// Hands a task to the worker: waits while it is busy, polling every 10 ms, then sets busy,
  /// clears cancel, copies name and parameters in and wakes the worker. Throws ThreadBusy when
  /// the worker is still busy after timeout_ms (at once for 0, never for thread::kForever).
  void post_task(std::u16string_view name, const JsonObject& parameters, std::uint32_t timeout_ms);

  /// Requests cancellation and waits until the worker is idle, polling every 10 ms; every round
  /// that finds it busy sets cancel and calls on_cancel. Returns at once, leaving cancel alone,
  /// when the worker is idle. Throws ThreadBusy as post_task does (cancel then stays set).
  void cancel_and_wait(std::uint32_t timeout_ms);

  /// Sets quit, calls on_stop and wakes the worker; it ends after its current task, or at once
  /// when idle. Does not wait. An auto-deleting worker may be gone once stop returns.
  void stop();

  /// True while a task is posted and not finished, and also when somebody holds the task lock
  /// (it is only tried, never waited for).
  bool is_busy();

  /// Throws OperationCanceled when cancellation was requested. The run loop calls it around
  /// every task; task code calls it at its own check points.
  void check_canceled();

  /// Clears busy (the run loop calls it when a task ends).
  void task_done();

  /// The call or ask this worker is blocked in and that has not been released yet, as a copy
  /// whose data still points to the sender's object; empty when there is none.
  std::optional<QueuedMessage> pending_message();

 protected:
  /// The task loop (see the .cpp). Ends when quit is set or a hook below answers false.
  void run() override;

  /// Runs one task on the worker. True keeps the loop running. Default: false.
  virtual bool handle_task(const std::u16string& name, const JsonObject& parameters);
  /// Called with any error of a task (standard-library exceptions arrive as StdError), after
  /// busy was cleared. True keeps the loop running. Default: the error is not handled and leaves
  /// the thread, which ends; every worker class overrides it.
  virtual bool handle_error(const Exception& error);
  /// Called by cancel_and_wait, under the task lock, while the worker is busy.
  virtual void on_cancel() {}
  /// Called by stop, under the task lock.
  virtual void on_stop() {}

 private:
  friend class EventThread;

  // Takes the task lock once the worker is idle (see post_task and cancel_and_wait).
  std::unique_lock<thread::Mutex> lock_when_idle(std::uint32_t timeout_ms, bool request_cancel);

  thread::Condition task_condition_;
  bool busy_ = false;
  bool cancel_ = false;
  bool quit_ = false;
  std::u16string task_name_;
  JsonObject task_parameters_;

  // Blocking calls and asks (used by EventThread), guarded by the reply condition's mutex.
  thread::Condition reply_condition_;
  const QueuedMessage* pending_message_ = nullptr;  // the sender's own copy, on its stack
  bool released_ = false;                           // the pending message was handled or answered
  std::uint64_t last_reply_id_ = 0;
  ErrorHolder error_holder_;
};

}  // namespace tovr::service
