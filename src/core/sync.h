#pragma once
// Mutexes, auto-reset events and conditions with the wallet's wait contract: every wait takes a
// time-out in milliseconds, 0 means "do not wait" and kForever (0xFFFFFFFF) waits forever. A wait
// that runs out throws Timeout unless the caller asked for a quiet time-out (then it answers
// false); a wait that fails throws OSError "win32_wait".
//
// The primitives sit on std::mutex and std::condition_variable. Creating them cannot fail on
// this platform, so construction never throws.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "core/errors.h"

namespace tovr::thread {

/// The time-out that never runs out.
inline constexpr std::uint32_t kForever = 0xFFFFFFFF;

/// A wait ran out of time and the caller did not ask for a quiet time-out.
class Timeout : public Exception {
 public:
  std::u16string_view class_name() const override { return u"Timeout"; }
};

/// Something win32_wait can wait for: a mutex (the wait acquires it) or an event (the wait
/// consumes its signal).
class Waitable {
 public:
  virtual ~Waitable() = default;

 protected:
  /// Acquires the object within the time-out; false when the time ran out.
  virtual bool acquire(std::uint32_t milliseconds) = 0;

  friend bool win32_wait(Waitable& handle, std::uint32_t milliseconds, bool quiet_timeout);
};

/// Waits for handle. Signalled (acquired): true. Timed out: false with quiet_timeout, else throws
/// Timeout. A failing wait throws OSError "win32_wait".
bool win32_wait(Waitable& handle, std::uint32_t milliseconds, bool quiet_timeout);

/// A recursive mutex whose lock takes a time-out. The owning thread may lock it again; every lock
/// needs its unlock. Not copyable. Thread-safe.
class Mutex : public Waitable {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  /// win32_wait on the mutex without the quiet flag: throws Timeout when not acquired in time.
  void lock(std::uint32_t milliseconds = kForever);
  /// As lock, but answers false instead of throwing Timeout.
  bool try_lock(std::uint32_t milliseconds = 0);
  /// Releases one level of ownership. Throws InternalError when the caller does not own it.
  void unlock();

 protected:
  bool acquire(std::uint32_t milliseconds) override;

 private:
  // The ownership is kept under a plain mutex with a condition variable rather than in a timed
  // mutex: every thread sanitizer then sees the hand-over, also for waits with a time-out.
  std::mutex state_mutex_;
  std::condition_variable released_;
  std::thread::id owner_;    // guarded by state_mutex_
  std::uint32_t depth_ = 0;  // guarded by state_mutex_
};

/// Scoped lock: construction waits forever for the mutex, destruction releases it (unless
/// unlock released it earlier).
class MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) : mutex_(&mutex) { mutex_->lock(kForever); }
  ~MutexLock() {
    if (mutex_) mutex_->unlock();
  }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  /// Releases the mutex before the end of the scope.
  void unlock() {
    mutex_->unlock();
    mutex_ = nullptr;
  }

 private:
  Mutex* mutex_;
};

/// An auto-reset event, initially not signalled. A signal wakes one waiter; with no waiter it
/// stays set until the next wait consumes it. Thread-safe.
class Event : public Waitable {
 public:
  Event() = default;
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void signal();
  /// win32_wait on the event.
  bool wait(std::uint32_t milliseconds, bool quiet_timeout = false) {
    return win32_wait(*this, milliseconds, quiet_timeout);
  }

 protected:
  bool acquire(std::uint32_t milliseconds) override;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool signalled_ = false;  // guarded by mutex_
};

/// An auto-reset event paired with the mutex that guards the state it is about. Either it owns a
/// mutex of its own, or several conditions share one mutex given at construction (which must
/// outlive them).
class Condition {
 public:
  Condition() : own_mutex_(std::make_unique<Mutex>()), mutex_(own_mutex_.get()) {}
  explicit Condition(Mutex& shared_mutex) : mutex_(&shared_mutex) {}
  Condition(const Condition&) = delete;
  Condition& operator=(const Condition&) = delete;

  Mutex& mutex() { return *mutex_; }
  void lock(std::uint32_t milliseconds = kForever) { mutex_->lock(milliseconds); }
  void unlock() { mutex_->unlock(); }

  /// Called with the mutex held (once): releases it, waits for the event, and locks the mutex
  /// again (forever) whether the wait returned or threw; then returns or rethrows what the wait
  /// gave. A signal given between the release and the wait is not lost.
  bool wait(std::uint32_t milliseconds, bool quiet_timeout = false);
  /// Sets the event: wakes one waiter, or stays set until the next wait.
  void signal() { event_.signal(); }

 private:
  std::unique_ptr<Mutex> own_mutex_;
  Mutex* mutex_;
  Event event_;
};

}  // namespace tovr::thread
