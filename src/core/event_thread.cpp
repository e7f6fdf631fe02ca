/*
 * Worker threads send events, calls and asks through a queue to one event thread. Events carry
 * their parameters as JSON text, and their sender does not wait. Calls and asks block the sending
 * worker on its own reply condition until it is released: after on_call returns, when the handler
 * or on_ask calls answer, or when a handler throws. A thrown error is copied into the worker's
 * ErrorHolder and rethrown in the worker. drain takes the messages one at a time and dispatches
 * each by kind.
 */
#include "core/event_thread.h"

#include <algorithm>

namespace tovr::service {

// ---- EventQueue

void EventQueue::append(const QueuedMessage& message, bool wait_for_room) {
  thread::MutexLock lock(mutex_);
  if (wait_for_room && messages_.size() >= kCapacity) {
    // A single wait, not a loop: the bound only holds back a poster that outruns the consumer.
    ++waiting_posters_;
    // If the wait throws, the poster count is restored before the exception leaves.
    try {
      not_full_.wait(thread::kForever);
    } catch (...) {
      --waiting_posters_;
      throw;
    }
    --waiting_posters_;
  }
  messages_.push_back(message);
}

std::optional<QueuedMessage> EventQueue::take() {
  thread::MutexLock lock(mutex_);
  if (messages_.empty()) return std::nullopt;
  std::optional<QueuedMessage> first(std::move(messages_.front()));
  messages_.pop_front();
  // Each removal wakes one poster that may be waiting for room.
  not_full_.signal();
  return first;
}

std::size_t EventQueue::remove_events_from(const WorkerThread* sender) {
  thread::MutexLock lock(mutex_);
  auto removed =
      std::remove_if(messages_.begin(), messages_.end(), [sender](const QueuedMessage& m) {
        return m.kind == MessageKind::event && m.sender == sender;
      });
  const auto count = static_cast<std::size_t>(messages_.end() - removed);
  messages_.erase(removed, messages_.end());
  // One signal for each removed event, matching the room freed.
  for (std::size_t i = 0; i < count; ++i) not_full_.signal();
  return count;
}

bool EventQueue::remove_reply(const WorkerThread* sender, std::uint64_t reply_id) {
  thread::MutexLock lock(mutex_);
  auto it = std::find_if(messages_.begin(), messages_.end(), [&](const QueuedMessage& m) {
    // The reply id tells apart the requests of one worker, so no stale reply from an earlier
    // request is removed.
    return m.kind != MessageKind::event && m.sender == sender && m.reply_id == reply_id;
  });
  if (it == messages_.end()) return false;
  messages_.erase(it);
  not_full_.signal();
  return true;
}

std::size_t EventQueue::size() {
  thread::MutexLock lock(mutex_);
  return messages_.size();
}

std::size_t EventQueue::waiting_posters() {
  thread::MutexLock lock(mutex_);
  return waiting_posters_;
}

// ---- EventThread

namespace {
// Null when the calling thread is not a WorkerThread.
WorkerThread* current_worker() { return dynamic_cast<WorkerThread*>(thread::current_thread()); }
}  // namespace

void EventThread::post_event(std::u16string_view name, const JsonObject& parameters,
                             WorkerThread* sender) {
  QueuedMessage message;
  message.kind = MessageKind::event;
  message.sender = sender;
  message.name = name;
  // Parameters travel as JSON text and are parsed again in drain, so the queued message shares no
  // object with the poster.
  message.parameter_text = parameters.to_json();
  queue_.append(message, true);
  notify();
}

void EventThread::post_event(std::u16string_view name, const JsonObject& parameters) {
  post_event(name, parameters, current_worker());
}

void EventThread::call(std::u16string_view name, MessageData data) {
  send_and_wait(MessageKind::call, name, data);
}

void EventThread::ask(std::u16string_view name, MessageData data) {
  send_and_wait(MessageKind::ask, name, data);
}

void EventThread::send_and_wait(MessageKind kind, std::u16string_view name, MessageData data) {
  WorkerThread* const sender = current_worker();
  if (!sender) throw InternalError(u"calls and asks can only be sent from a worker thread");

  QueuedMessage message;
  message.kind = kind;
  message.sender = sender;
  message.name = name;
  message.data = data;

  // Held until the wait below: a release given before this worker waits is delayed until it
  // does, and it is recorded in released_, so it cannot be lost. The append does not wait for
  // room (see the header).
  thread::MutexLock lock(sender->reply_condition_.mutex());
  // The id ties the queued copy to this request. finish_delivery compares it with
  // pending_message_, so a late delivery for an earlier request is ignored.
  message.reply_id = ++sender->last_reply_id_;
  sender->pending_message_ = &message;
  sender->released_ = false;
  sender->error_holder_.clear();
  struct ClearPending {
    WorkerThread* worker;
    ~ClearPending() { worker->pending_message_ = nullptr; }  // runs before the lock is released
  } clear_pending{sender};

  queue_.append(message, false);
  notify();
  while (!sender->released_) sender->reply_condition_.wait(thread::kForever);
  // A canceled ask surfaces here as OperationCanceled, and a handler's error as an ErrorHolder.
  sender->error_holder_.rethrow_if_set();
}

void EventThread::answer(WorkerThread& sender, bool ok) {
  thread::MutexLock lock(sender.reply_condition_.mutex());
  if (!sender.pending_message_ || sender.released_) return;
  // Removing the still-queued copy keeps drain from delivering a request whose sender has already
  // resumed.
  queue_.remove_reply(&sender, sender.pending_message_->reply_id);
  if (!ok) sender.error_holder_.assign(OperationCanceled());
  sender.released_ = true;
  sender.reply_condition_.signal();
}

void EventThread::finish_delivery(const QueuedMessage& message, const Exception* error,
                                  bool release_always) {
  WorkerThread& sender = *message.sender;
  thread::MutexLock lock(sender.reply_condition_.mutex());
  // Already answered (for example by the handler itself): the sender may be running again and
  // must not see a second release.
  if (!sender.pending_message_ || sender.released_ ||
      sender.pending_message_->reply_id != message.reply_id)
    return;
  if (error) sender.error_holder_.assign(*error);
  // A call always releases its sender. An ask whose handler returns without error keeps its sender
  // blocked until answer releases it.
  if (release_always || !sender.error_holder_.is_empty()) {
    sender.released_ = true;
    sender.reply_condition_.signal();
  }
}

bool EventThread::drain() {
  bool delivered = false;
  while (std::optional<QueuedMessage> message = queue_.take()) {
    delivered = true;
    if (message->kind == MessageKind::event) {
      JsonObject parameters;
      parameters.parse_json(message->parameter_text);
      on_event(message->name, parameters, message->sender);
      continue;
    }
    const bool is_call = message->kind == MessageKind::call;
    try {
      if (is_call)
        on_call(message->name, message->data, *message->sender);
      else
        on_ask(message->name, message->data, *message->sender);
    } catch (const Exception& e) {
      finish_delivery(*message, &e, is_call);
      continue;
    } catch (const std::exception& e) {
      const StdError converted(e);
      finish_delivery(*message, &converted, is_call);
      continue;
    }
    finish_delivery(*message, nullptr, is_call);
  }
  // True when at least one message was taken, even if its handler did nothing.
  return delivered;
}

void EventThread::discard_events_from(const WorkerThread* sender) {
  queue_.remove_events_from(sender);
}

void EventThread::discard_events_from() { discard_events_from(current_worker()); }

void EventThread::on_event(const std::u16string&, const JsonObject&, WorkerThread*) {}

void EventThread::on_call(const std::u16string&, MessageData, WorkerThread&) {}

// Without an override, every ask is answered as canceled, so its sender gets OperationCanceled.
void EventThread::on_ask(const std::u16string&, MessageData, WorkerThread& sender) {
  answer(sender, false);
}

}  // namespace tovr::service
