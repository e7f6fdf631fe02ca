#pragma once
// The event queue through which worker threads reach one consumer thread (the user-interface
// thread): events are posted and forgotten, calls block their sender until the handler has run,
// asks block it until somebody answers (possibly much later, from a dialog). The event thread has
// no thread of its own: posting calls notify, which must arrange for the consumer to run drain.
//
// Locks: the queue's mutex is held only for single queue operations, never while a handler or
// notify runs. A sender holds its reply mutex while it appends a call or ask and while notify
// runs; answer takes the queue's mutex inside a sender's reply mutex (the same order). The
// consumer otherwise takes a sender's reply mutex only while holding no queue lock.
//
// Only events wait for room in a full queue. A call or ask is appended at once: its sender holds
// its reply mutex meanwhile, and the consumer, which may need that mutex, must never wait for it
// while the sender waits for the consumer. Each worker has at most one call or ask queued.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>

#include "core/json.h"
#include "core/queued_message.h"
#include "core/sync.h"
#include "core/thread.h"
#include "core/worker_thread.h"

namespace tovr::service {

/// First-in first-out queue of messages, bounded to about kCapacity waiting messages: a poster
/// that finds it full may wait once (forever) for the next removal, then appends. Thread-safe.
class EventQueue {
 public:
  static constexpr std::size_t kCapacity = 256;

  EventQueue() = default;
  EventQueue(const EventQueue&) = delete;
  EventQueue& operator=(const EventQueue&) = delete;

  /// Appends a copy; with wait_for_room, when kCapacity or more messages wait, first waits once
  /// for a removal.
  void append(const QueuedMessage& message, bool wait_for_room);
  /// Removes and returns the first message; empty when none waits.
  std::optional<QueuedMessage> take();
  /// Removes every waiting event (never a call or ask) of sender; answers how many.
  std::size_t remove_events_from(const WorkerThread* sender);
  /// Removes the waiting call or ask reply_id of sender; false when it is not waiting.
  bool remove_reply(const WorkerThread* sender, std::uint64_t reply_id);

  std::size_t size();
  /// How many posters are waiting for room (diagnostics and tests).
  std::size_t waiting_posters();

 private:
  thread::Mutex mutex_;
  thread::Condition not_full_{mutex_};  // signalled after each removal
  std::deque<QueuedMessage> messages_;  // guarded by mutex_
  std::size_t waiting_posters_ = 0;     // guarded by mutex_
};

class EventThread : public thread::Thread {
 public:
  EventThread() = default;
  ~EventThread() override = default;

  /// Queues an event whose parameters travel as JSON text, then calls notify; never waits for
  /// delivery (only, once, for room in a full queue). Any thread except the consumer (which
  /// would wait for itself when the queue is full).
  void post_event(std::u16string_view name, const JsonObject& parameters, WorkerThread* sender);
  /// As above, with the calling worker (current_thread) as sender, or none.
  void post_event(std::u16string_view name, const JsonObject& parameters);

  /// Sends a call from the calling worker and blocks until the consumer has run on_call for it.
  /// On return data holds what the handler wrote; an error the handler raised is thrown here
  /// (a copy as ErrorHolder, or a fresh OperationCanceled). Only on a WorkerThread started with
  /// create_and_run; elsewhere throws InternalError.
  void call(std::u16string_view name, MessageData data);
  /// As call, but after on_ask the sender stays blocked until answer releases it (unless on_ask
  /// raised an error, which releases it at once).
  void ask(std::u16string_view name, MessageData data);

  /// Releases sender from the call or ask it is blocked in; when not ok it throws a fresh
  /// OperationCanceled there. A call or ask not delivered yet is taken out of the queue, since
  /// its data dies with the sender's wait. Does nothing when the sender has no unreleased call or
  /// ask. On the consumer thread (so that it never overlaps a handler that uses the data).
  void answer(WorkerThread& sender, bool ok);

  /// Delivers every waiting message, in order, on the calling thread, which must be the
  /// consumer. Events go to on_event (an event handler must not throw: its error leaves drain
  /// and the remaining messages stay queued); calls to on_call and asks to on_ask, whose errors
  /// go back to the sender. A call's sender is released after on_call; an ask's only when on_ask
  /// raised an error or answered. Answers whether any message was delivered.
  bool drain();

  /// Removes every waiting event (not calls or asks) whose sender is the given thread.
  void discard_events_from(const WorkerThread* sender);
  /// As above for the calling worker (current_thread); elsewhere, the events posted with no
  /// sender.
  void discard_events_from();

  EventQueue& queue() { return queue_; }

 protected:
  // Handlers, run by drain on the consumer thread.
  virtual void on_event(const std::u16string& name, const JsonObject& parameters,
                        WorkerThread* sender);
  virtual void on_call(const std::u16string& name, MessageData data, WorkerThread& sender);
  /// Default: answers the ask with cancel at once.
  virtual void on_ask(const std::u16string& name, MessageData data, WorkerThread& sender);
  /// Runs on the posting thread after every append, with the sender's reply mutex held for calls
  /// and asks. It must only arrange for drain to run on the consumer, never deliver itself.
  virtual void notify() noexcept {}

 private:
  void send_and_wait(MessageKind kind, std::u16string_view name, MessageData data);
  // Under the sender's reply mutex: records error (may be null) and releases the sender when
  // message is still its unreleased call or ask and release_always or an error is held.
  void finish_delivery(const QueuedMessage& message, const Exception* error, bool release_always);

  EventQueue queue_;
};

}  // namespace tovr::service
