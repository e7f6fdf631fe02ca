#pragma once
// Runs actions at their deadlines on one thread of its own, so that the time-outs of waiting
// requests, however many there are, cost one thread and a map entry each.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

namespace tovr::server {

class Deadlines {
 public:
  using Clock = std::chrono::steady_clock;
  using Id = std::uint64_t;

  /// Starts the thread.
  Deadlines();
  /// Stops the thread; actions still pending never run.
  ~Deadlines();
  Deadlines(const Deadlines&) = delete;
  Deadlines& operator=(const Deadlines&) = delete;

  /// Runs `action` on the deadline thread at `when` (at once if it has passed), outside any lock
  /// of this object. Any thread.
  Id at(Clock::time_point when, std::function<void()> action);
  /// Forgets a pending action; false when it ran already, runs now or was cancelled. Any thread.
  bool cancel(Id id);

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::pair<Clock::time_point, Id>, std::function<void()>> queue_;
  std::unordered_map<Id, Clock::time_point> when_;
  Id next_id_ = 1;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace tovr::server
