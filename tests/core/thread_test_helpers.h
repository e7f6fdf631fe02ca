#pragma once
// Synchronisation for the thread tests, built on the standard library alone so that the code
// under test is never used to check itself. Every wait is bounded by kPatience: a broken test
// fails instead of hanging.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tovr::test {

inline constexpr std::chrono::seconds kPatience{20};

/// A one-way flag that threads can wait for.
class Flag {
 public:
  void set() {
    std::lock_guard lock(mutex_);
    set_ = true;
    changed_.notify_all();  // under the lock: the waiter may destroy the flag once it returns
  }
  bool is_set() {
    std::lock_guard lock(mutex_);
    return set_;
  }
  /// True once set; false when patience ran out.
  bool wait() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kPatience, [this] { return set_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool set_ = false;
};

/// A list of texts that threads append to and tests wait on.
class Recorder {
 public:
  void add(std::string entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
    changed_.notify_all();
  }
  std::vector<std::string> entries() {
    std::lock_guard lock(mutex_);
    return entries_;
  }
  /// True once at least count entries are there.
  bool wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] { return entries_.size() >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> entries_;
};

/// Polls a condition that no notification announces (a thread reaching a wait inside the code
/// under test) until it holds; false when patience ran out.
template <typename Condition>
bool eventually(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace tovr::test
