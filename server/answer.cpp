/*
 * Passes one answer over exactly once, under one mutex. give and abandon race, and whichever takes
 * the lock first wins. The winner moves its callback out under the lock and runs it after
 * unlocking, so deliver or drop never runs under the mutex. The loser's callback is cleared and
 * never runs.
 */
#include "server/answer.h"

#include <utility>

namespace tovr::server {

Answer::Answer(Deliver deliver) : deliver_(std::move(deliver)) {}

void Answer::give(Response response) {
  Deliver deliver;
  {
    std::lock_guard lock(mutex_);
    if (given_ || abandoned_) return;
    given_ = true;
    deliver.swap(deliver_);
    drop_ = nullptr;
  }
  deliver(std::move(response));
}

void Answer::on_abandon(std::function<void()> drop) {
  {
    std::lock_guard lock(mutex_);
    if (given_) return;
    if (!abandoned_) {
      drop_ = std::move(drop);
      return;
    }
  }
  drop();
}

void Answer::abandon() {
  std::function<void()> drop;
  {
    std::lock_guard lock(mutex_);
    if (given_ || abandoned_) return;
    abandoned_ = true;
    drop.swap(drop_);
    deliver_ = nullptr;
  }
  if (drop) drop();
}

}  // namespace tovr::server
