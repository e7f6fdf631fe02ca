/*
 * Tests the Thread base class through a subclass whose run records whether current_thread() names
 * it and which thread id it has, and whose destructor sets a Flag. Auto-deleted threads are
 * checked by waiting on that flag. An owned thread is held inside run by a second Flag, so the
 * test can try a second start and timed waits before releasing it.
 */
#include "core/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include "thread_test_helpers.h"

namespace tovr::thread {
namespace {

using test::Flag;

// Records what it sees about itself while it runs; its destructor reports that it is gone.
class ProbeThread : public Thread {
 public:
  struct Seen {
    std::atomic<bool> registered{false};  // current_thread() was this object inside run
    std::atomic<std::uint32_t> id{0};
    Flag deleted;
  };
  ProbeThread(Seen& seen, std::function<void()> body = {}) : seen_(seen), body_(std::move(body)) {}
  ~ProbeThread() override { seen_.deleted.set(); }

 protected:
  void run() override {
    // Compared here, inside run, because the tests check current_thread() only from the test's own
    // thread, where it stays null.
    seen_.registered = current_thread() == this;
    seen_.id = thread_id();
    if (body_) body_();
  }

 private:
  Seen& seen_;
  std::function<void()> body_;
};

TEST(Thread, AutoDeletedThreadIsRegisteredWhileItRunsAndGoneAfter) {
  EXPECT_EQ(current_thread(), nullptr);  // the test's own thread was never registered
  ProbeThread::Seen seen;
  auto* thread = new ProbeThread(seen);
  thread->create_and_run(u"probe", true);
  // Waiting for the destructor also keeps seen, a stack object the thread writes to, alive until
  // the thread has finished with it.
  ASSERT_TRUE(seen.deleted.wait());
  EXPECT_TRUE(seen.registered);
  EXPECT_NE(seen.id, 0u);
}

TEST(Thread, ErrorEscapingRunEndsTheThreadCleanly) {
  ProbeThread::Seen seen;
  // If the exception did not end the thread and run the destructor, the wait below would run out
  // of patience and fail.
  auto* thread = new ProbeThread(seen, [] { throw wallet::WalletError(u"InvalidDatabase"); });
  thread->create_and_run(u"failing", true);
  EXPECT_TRUE(seen.deleted.wait());
}

TEST(Thread, OwnerWaitsForAThreadWithoutAutoDelete) {
  ProbeThread::Seen seen;
  Flag release;
  ProbeThread thread(seen, [&] { release.wait(); });
  EXPECT_TRUE(thread.wait_until_ended(0));  // never started
  thread.create_and_run(u"owned", false);
  EXPECT_THROW(thread.create_and_run(u"again", false), InternalError);
  // With the second argument true, a 10 ms wait on a still-running thread answers false; with the
  // plain call below, the same situation throws Timeout.
  EXPECT_FALSE(thread.wait_until_ended(10, true));
  EXPECT_THROW(thread.wait_until_ended(0), Timeout);
  release.set();
  EXPECT_TRUE(thread.wait_until_ended(kForever));
  // Once the thread has ended, its id reads 0 again.
  EXPECT_EQ(thread.thread_id(), 0u);
  EXPECT_TRUE(seen.registered);
  // Not auto-deleted, so the destructor runs only when the test's stack object goes out of scope.
  EXPECT_FALSE(seen.deleted.is_set());
}

}  // namespace
}  // namespace tovr::thread
