#include "core/sync.h"

#include <chrono>
#include <system_error>

namespace tovr::thread {

namespace {

// Waits on cv until ready() holds, for at most the given milliseconds (0: only test ready(),
// kForever: no limit). Returns ready().
template <typename Ready>
bool wait_ms(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
             std::uint32_t milliseconds, Ready ready) {
  if (milliseconds == 0) return ready();
  if (milliseconds == kForever) {
    cv.wait(lock, ready);
    return true;
  }
  return cv.wait_for(lock, std::chrono::milliseconds(milliseconds), ready);
}

}  // namespace

bool win32_wait(Waitable& handle, std::uint32_t milliseconds, bool quiet_timeout) {
  bool acquired;
  try {
    acquired = handle.acquire(milliseconds);
  } catch (const std::system_error& e) {
    throw OSError(u"win32_wait", e.code().value());
  }
  if (acquired) return true;
  if (quiet_timeout) return false;
  throw Timeout();
}

bool Mutex::acquire(std::uint32_t milliseconds) {
  const std::thread::id me = std::this_thread::get_id();
  std::unique_lock lock(state_mutex_);
  if (depth_ > 0 && owner_ == me) {
    ++depth_;
    return true;
  }
  if (!wait_ms(released_, lock, milliseconds, [this] { return depth_ == 0; })) return false;
  owner_ = me;
  depth_ = 1;
  return true;
}

void Mutex::lock(std::uint32_t milliseconds) { win32_wait(*this, milliseconds, false); }

bool Mutex::try_lock(std::uint32_t milliseconds) { return win32_wait(*this, milliseconds, true); }

void Mutex::unlock() {
  std::lock_guard lock(state_mutex_);
  if (depth_ == 0 || owner_ != std::this_thread::get_id())
    throw InternalError(u"Mutex::unlock by a thread that does not own the mutex");
  if (--depth_ == 0) {
    owner_ = {};
    // Notified under the lock: a waiter may destroy the mutex as soon as it owns it.
    released_.notify_one();
  }
}

bool Event::acquire(std::uint32_t milliseconds) {
  std::unique_lock lock(mutex_);
  if (!wait_ms(changed_, lock, milliseconds, [this] { return signalled_; })) return false;
  signalled_ = false;  // auto-reset: this wait consumed the signal
  return true;
}

void Event::signal() {
  std::lock_guard lock(mutex_);
  signalled_ = true;
  changed_.notify_one();
}

bool Condition::wait(std::uint32_t milliseconds, bool quiet_timeout) {
  mutex_->unlock();
  bool signalled;
  try {
    signalled = event_.wait(milliseconds, quiet_timeout);
  } catch (...) {
    mutex_->lock(kForever);
    throw;
  }
  mutex_->lock(kForever);
  return signalled;
}

}  // namespace tovr::thread
