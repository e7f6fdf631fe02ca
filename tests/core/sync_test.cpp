/*
 * Tests the sync primitives. Waits take a timeout in milliseconds or kForever, and a quiet flag
 * chooses between returning false and throwing Timeout. Event resets itself when a wait consumes
 * it; Condition pairs a recursive Mutex with such an event, and its wait releases that mutex and
 * takes it back. Mutex checks its owner on unlock.
 */
#include "core/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

#include "core/worker_thread.h"
#include "thread_test_helpers.h"

namespace tovr::thread {
namespace {

using test::Flag;

TEST(Sync, ErrorsOfThisLayerAreKnownByTheirClassName) {
  EXPECT_EQ(Timeout().full_text(), u"Timeout");
  EXPECT_EQ(service::ThreadBusy().full_text(), u"ThreadBusy");
}

TEST(Sync, EventWaitFollowsTheTimeoutRules) {
  struct Case {
    const char* what;
    bool signalled;
    std::uint32_t ms;
    bool quiet;
    std::optional<bool> result;  // empty: Timeout expected
  };
  // Without quiet, a wait that finds no signal throws Timeout even with a timeout of 0.
  const Case cases[] = {
      {"not signalled, 0 does not wait, quiet", false, 0, true, false},
      {"not signalled, 0 does not wait, loud", false, 0, false, std::nullopt},
      {"not signalled, runs out, quiet", false, 20, true, false},
      {"not signalled, runs out, loud", false, 20, false, std::nullopt},
      {"signalled, 0", true, 0, false, true},
      {"signalled, forever", true, kForever, false, true},
  };
  for (const auto& c : cases) {
    Event event;
    if (c.signalled) event.signal();
    if (c.result) {
      EXPECT_EQ(event.wait(c.ms, c.quiet), *c.result) << c.what;
    } else {
      EXPECT_THROW(event.wait(c.ms, c.quiet), Timeout) << c.what;
    }
    // Auto-reset: whatever happened, nothing is left signalled.
    EXPECT_FALSE(event.wait(0, true)) << c.what;
  }
}

TEST(Sync, SignalWithoutWaiterStaysSetForOneWait) {
  Condition condition;
  condition.signal();
  condition.signal();  // not counted: an event is set or not
  condition.lock();
  // The condition's mutex must be held to wait; the first wait consumes the stored signal and the
  // second finds none.
  EXPECT_TRUE(condition.wait(0, true));
  EXPECT_FALSE(condition.wait(0, true));
  condition.unlock();
}

TEST(Sync, ConditionReleasesTheMutexWhileWaitingAndHoldsItAfter) {
  Condition condition;
  int shared = 0;  // guarded by the condition's mutex
  Flag waiting;
  std::thread waiter([&] {
    condition.lock();
    waiting.set();
    while (shared == 0) condition.wait(kForever);
    shared = 2;
    condition.unlock();
  });
  // The flag is set after the waiter holds the mutex, so the lock below blocks until the waiter
  // has entered its wait.
  EXPECT_TRUE(waiting.wait());
  condition.lock();  // only possible because the waiter released the mutex in its wait
  shared = 1;
  condition.signal();
  condition.unlock();
  waiter.join();
  condition.lock();
  EXPECT_EQ(shared, 2);
  condition.unlock();
}

TEST(Sync, TimedOutConditionWaitStillHoldsTheMutex) {
  Condition condition;
  condition.lock();
  EXPECT_THROW(condition.wait(10), Timeout);
  std::atomic<bool> other_got_it{true};
  // Another thread cannot take the mutex, so the timed-out wait took it back before throwing.
  std::thread([&] { other_got_it = condition.mutex().try_lock(0); }).join();
  EXPECT_FALSE(other_got_it);
  condition.unlock();
  std::thread([&] {
    other_got_it = condition.mutex().try_lock(0);
    // The other thread owns the mutex now and must release it itself, since unlock checks the
    // owner.
    if (other_got_it) condition.unlock();
  }).join();
  EXPECT_TRUE(other_got_it);
}

TEST(Sync, MutexTimeoutsRecursionAndOwnership) {
  Mutex mutex;
  Flag held, release;
  std::thread owner([&] {
    mutex.lock();
    mutex.lock();  // recursive: the owner may lock again
    mutex.unlock();
    held.set();
    release.wait();
    mutex.unlock();
  });
  EXPECT_TRUE(held.wait());
  // lock throws Timeout when time runs out, while try_lock below returns false for the same
  // timeouts.
  EXPECT_THROW(mutex.lock(0), Timeout);
  EXPECT_THROW(mutex.lock(20), Timeout);
  EXPECT_FALSE(mutex.try_lock(0));
  EXPECT_FALSE(mutex.try_lock(20));
  EXPECT_THROW(mutex.unlock(), InternalError);  // not the owner
  release.set();
  mutex.lock(kForever);  // returns once the owner has let go
  mutex.unlock();
  owner.join();
}

}  // namespace
}  // namespace tovr::thread
