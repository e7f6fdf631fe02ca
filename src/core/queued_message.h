#pragma once
// What worker threads send to the consumer thread through the event queue: events (fire and
// forget, their parameters travel as JSON text), calls (the sender blocks until the handler has
// run) and asks (the sender blocks until somebody answers).
#include <cstdint>
#include <string>
#include <type_traits>
#include <typeinfo>

#include "core/errors.h"

namespace tovr::service {

class WorkerThread;

enum class MessageKind : std::uint8_t { event = 0, call = 1, ask = 2 };

/// The data of a call or ask: a pointer to an object owned by the blocked sender (not owned
/// here), tagged with the type the sender passed, so that a handler reads it only as that type.
/// A const object can be read but not filled in. The object lives until the sender is released;
/// only the consumer thread may touch it, and only before releasing the sender.
///
/// Typical types: JsonObject (asks and most calls), std::u16string, const Exception (an error
/// reported to the consumer), a snapshot of the database.
class MessageData {
 public:
  MessageData() = default;
  template <typename T>
  MessageData(T* object)  // NOLINT(google-explicit-constructor): a pointer is the natural form
      : object_(const_cast<void*>(static_cast<const void*>(object))),
        type_(&typeid(std::remove_const_t<T>)),
        read_only_(std::is_const_v<T>) {}

  bool empty() const { return object_ == nullptr; }

  /// The object when it was sent as exactly T (its static type when sent); null when empty, of
  /// another type, or sent const and asked for as non-const.
  template <typename T>
  T* get() const {
    if (!object_ || *type_ != typeid(std::remove_const_t<T>)) return nullptr;
    if (read_only_ && !std::is_const_v<T>) return nullptr;
    return static_cast<T*>(object_);
  }

  /// As get, but a missing or mistyped object throws InternalError.
  template <typename T>
  T& as() const {
    if (T* object = get<T>()) return *object;
    throw InternalError(u"message data is not of the expected type");
  }

 private:
  void* object_ = nullptr;
  const std::type_info* type_ = nullptr;
  bool read_only_ = false;
};

/// One message of the event queue, copied in and out.
struct QueuedMessage {
  MessageKind kind = MessageKind::event;
  /// The worker that sent it; for an event, the thread given by the poster (may be null). The
  /// sender of an event may have ended by the time it is delivered: a worker that ends removes
  /// its waiting events first (EventThread::discard_events_from).
  WorkerThread* sender = nullptr;
  std::u16string name;
  /// Events only: the parameter object as UTF-8 JSON text.
  std::string parameter_text;
  /// Calls and asks only.
  MessageData data;
  /// Calls and asks only: which of the sender's calls and asks this is (they are numbered from 1
  /// per sender), so that a late release cannot reach the sender's next one.
  std::uint64_t reply_id = 0;
};

}  // namespace tovr::service
