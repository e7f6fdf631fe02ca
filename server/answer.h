#pragma once
// The one answer of one request, handed from whichever thread produces it (a worker, or the
// thread that ends a wait) to the HTTP layer. A request that waits (pairing, relay receive) holds
// no thread: it is parked in the sync hub with its Answer, and when its client goes away the HTTP
// layer calls abandon(), which drops the wait at once.
#include <functional>
#include <mutex>

#include "server/service_types.h"

namespace tovr::server {

class Answer {
 public:
  using Deliver = std::function<void(Response)>;
  /// `deliver` takes the answer to the client; it is called at most once, on the thread that
  /// gives the answer, and must not block.
  explicit Answer(Deliver deliver);
  Answer(const Answer&) = delete;
  Answer& operator=(const Answer&) = delete;

  /// Hands the answer over. Only the first call delivers; a call after abandon() does nothing.
  /// Any thread.
  void give(Response response);

  /// Sets what abandon() does while the request waits (forget the wait). When the request was
  /// abandoned already, `drop` runs at once. Any thread.
  void on_abandon(std::function<void()> drop);
  /// The client went away: the answer is no longer wanted, and a waiting request is dropped (its
  /// drop action runs once, on this thread). Any thread.
  void abandon();

 private:
  std::mutex mutex_;
  Deliver deliver_;
  std::function<void()> drop_;
  bool given_ = false;
  bool abandoned_ = false;
};

}  // namespace tovr::server
