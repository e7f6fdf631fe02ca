/*
 * queue_ is ordered by (time, id), so begin() is the earliest deadline, and equal times run in the
 * order at() gave them. when_ maps an id to its time, so cancel can rebuild the queue key. The
 * thread sleeps on changed_ until the earliest deadline or a change.
 */
#include "server/deadlines.h"

namespace tovr::server {

Deadlines::Deadlines() : thread_([this] { run(); }) {}

Deadlines::~Deadlines() {
  {
    std::lock_guard lock(mutex_);
    // This is set under the lock, so run cannot miss the notify between its check and its wait.
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

Deadlines::Id Deadlines::at(Clock::time_point when, std::function<void()> action) {
  Id id;
  bool earliest;
  {
    std::lock_guard lock(mutex_);
    id = next_id_++;
    auto it = queue_.emplace(std::pair{when, id}, std::move(action)).first;
    when_.emplace(id, when);
    earliest = it == queue_.begin();
  }
  // Only a new earliest entry shortens the thread's current wait.
  if (earliest) changed_.notify_all();
  return id;
}

bool Deadlines::cancel(Id id) {
  std::lock_guard lock(mutex_);
  auto it = when_.find(id);
  if (it == when_.end()) return false;
  queue_.erase({it->second, id});
  when_.erase(it);
  return true;
}

void Deadlines::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (queue_.empty()) {
      changed_.wait(lock);
      continue;
    }
    auto first = queue_.begin();
    // A copy: the entry may be cancelled, and freed, while this waits.
    const Clock::time_point when = first->first.first;
    if (when > Clock::now()) {
      changed_.wait_until(lock, when);
      continue;
    }
    std::function<void()> action = std::move(first->second);
    // The entry is removed before it runs, so cancel then returns false.
    when_.erase(first->first.second);
    queue_.erase(first);
    // The lock is released so that an action may call at or cancel without deadlocking.
    lock.unlock();
    action();
    lock.lock();
  }
}

}  // namespace tovr::server
