/*
 * Tests the worker thread service by posting named tasks with JSON arguments to a worker run by
 * RunningWorker. A handler lambda decides per task name whether to block, throw or end the worker.
 * A WorkerProbe collects task texts, error texts, a cancel count and stop and delete flags for the
 * expectations. The BusyWorker fixture holds the worker inside its first task behind a gate. It
 * posts a second task from a background thread and advances a CountingClock by hand to pin down
 * when post_task's timeout expires. The remaining tests cover cancellation, error handling,
 * stopping and self-deletion.
 */
#include "core/worker_thread.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <thread>

#include "support/fake_clock.h"
#include "test_worker.h"

namespace tovr::service {
namespace {

using test::eventually;
using test::Flag;
using test::RunningWorker;
using test::TestWorker;
using test::WorkerProbe;
using thread::kForever;
using Strings = std::vector<std::string>;

// A handler answering true for every task; an answer of false ends the worker, as shown by the
// "finish" case below.
bool run_through(TestWorker&, const std::u16string&, const JsonObject&) { return true; }

// A frozen clock that counts how often the hand-over loops read it: one read at the start and
// one per round that finds the worker busy.
class CountingClock : public test::FakeClock {
 public:
  // Atomic, because the posting thread reads the clock while the test thread polls the count.
  std::uint32_t tick_ms() override {
    ++reads;
    return FakeClock::tick_ms();
  }
  std::atomic<int> reads{0};
};

TEST(WorkerThread, RunsPostedTasksOneAtATime) {
  WorkerProbe probe;
  Flag release;
  RunningWorker worker(probe, [&](TestWorker&, const std::u16string& name, const JsonObject&) {
    if (name == u"hold") release.wait();
    return true;
  });
  // Idle; only the short moments in which the worker itself holds the task lock read as busy.
  EXPECT_TRUE(eventually([&] { return !worker->is_busy(); }));
  worker->post_task(u"hold", JsonObject{{u"k", u"v"}}, kForever);
  // Busy at once: the hand-over has happened and "hold" is blocked on release.
  EXPECT_TRUE(worker->is_busy());
  release.set();
  // With kForever, this post waits for "hold" to finish before handing over "next".
  worker->post_task(u"next", {}, kForever);
  ASSERT_TRUE(probe.tasks.wait_for(2));
  // A task is recorded as its name, followed by its JSON arguments only when they are not empty.
  EXPECT_EQ(probe.tasks.entries(), (Strings{R"(hold {"k":"v"})", "next"}));
  EXPECT_TRUE(eventually([&] { return !worker->is_busy(); }));
  EXPECT_TRUE(probe.errors.entries().empty());
}

// A worker held busy by its first task until the test opens the gate.
class BusyWorker : public ::testing::Test {
 protected:
  // Waiting for first_running makes every test start with the worker inside "first".
  void SetUp() override {
    worker->post_task(u"first", {}, kForever);
    ASSERT_TRUE(first_running.wait());
  }
  // The gate is opened before the join, because a poster still waiting in post_task would never
  // return while "first" blocks. This body runs before the members are destroyed, the worker
  // first.
  ~BusyWorker() override {
    gate.set();
    if (poster.joinable()) poster.join();
  }

  // Starts post_task on another thread; the result is read after poster.join().
  void post_in_background(std::uint32_t timeout_ms) {
    poster = std::thread([this, timeout_ms] {
      try {
        worker->post_task(u"second", JsonObject{{u"n", u"2"}}, timeout_ms);
        outcome = "posted";
      } catch (const ThreadBusy&) {
        outcome = "ThreadBusy";
      }
      returned.set();
    });
  }

  CountingClock clock;  // frozen: the hand-over time passes only when a test advances it
  WorkerProbe probe;
  Flag gate, first_running, returned;
  std::string outcome;  // written by the poster before returned is set
  std::thread poster;
  RunningWorker worker{probe, [this](TestWorker&, const std::u16string& name, const JsonObject&) {
                         if (name == u"first") {
                           first_running.set();
                           gate.wait();
                         }
                         return true;
                       }};
};

TEST_F(BusyWorker, ZeroTimeoutThrowsAtOnceAndLeavesTheTaskAlone) {
  // A zero timeout throws without waiting, and "second" is never recorded.
  EXPECT_THROW(worker->post_task(u"second", {}, 0), ThreadBusy);
  EXPECT_TRUE(worker->is_busy());
  gate.set();
  EXPECT_TRUE(eventually([&] { return !worker->is_busy(); }));
  EXPECT_EQ(probe.tasks.entries(), Strings{"first"});
}

TEST_F(BusyWorker, TimeoutRunsOutOnlyWhenItsTimeHasPassed) {
  post_in_background(50);
  // At least four reads means the poster has made several busy rounds while the frozen clock still
  // reads its starting time.
  ASSERT_TRUE(eventually([&] { return clock.reads >= 4; }));  // polling, not yet timed out
  // 49 ms have passed against a 50 ms timeout. Two further reads prove that at least one more
  // round saw the time not yet up.
  clock.advance_ms(49);
  const int reads = clock.reads;
  ASSERT_TRUE(eventually([&] { return clock.reads >= reads + 2; }));
  EXPECT_FALSE(returned.is_set());
  // Elapsed time now equals the 50 ms timeout, which is enough for post_task to give up with
  // ThreadBusy.
  clock.advance_ms(1);
  poster.join();
  EXPECT_EQ(outcome, "ThreadBusy");
  // The failed post leaves "first" running.
  EXPECT_TRUE(worker->is_busy());
}

TEST_F(BusyWorker, ForeverWaitsUntilTheWorkerIsIdle) {
  post_in_background(kForever);
  ASSERT_TRUE(eventually([&] { return clock.reads >= 4; }));
  // Even the largest positive 32-bit millisecond count does not end a kForever wait.
  clock.advance_ms(0x7FFFFFFF);
  const int reads = clock.reads;
  ASSERT_TRUE(eventually([&] { return clock.reads >= reads + 2; }));
  EXPECT_FALSE(returned.is_set());
  gate.set();
  poster.join();
  EXPECT_EQ(outcome, "posted");
  ASSERT_TRUE(probe.tasks.wait_for(2));
  // "second" runs only after "first" has returned.
  EXPECT_EQ(probe.tasks.entries(), (Strings{"first", R"(second {"n":"2"})"}));
}

TEST(WorkerThread, CancelOnAnIdleWorkerReturnsAtOnceWithoutCanceling) {
  WorkerProbe probe;
  RunningWorker worker(probe, run_through);
  // On an idle worker, even a zero timeout returns without throwing and without counting a cancel.
  worker->cancel_and_wait(0);
  worker->post_task(u"one", {}, kForever);
  ASSERT_TRUE(probe.tasks.wait_for(1));
  ASSERT_TRUE(eventually([&] { return !worker->is_busy(); }));
  worker->cancel_and_wait(0);
  EXPECT_EQ(probe.cancels.load(), 0);
  // No cancel flag was left set by the idle calls.
  EXPECT_NO_THROW(worker->check_canceled());
}

TEST(WorkerThread, CooperativeTaskEndsWithOperationCanceled) {
  WorkerProbe probe;
  Flag started;
  RunningWorker worker(probe, [&](TestWorker& self, const std::u16string& name, const JsonObject&) {
    if (name == u"loop") {
      started.set();
      for (;;) {  // a task with check points, as network code has
        // Once cancellation is requested, this throws OperationCanceled and ends the endless loop.
        self.check_canceled();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    return true;
  });
  worker->post_task(u"loop", {}, kForever);
  ASSERT_TRUE(started.wait());
  // Returns only after the loop has thrown and the task has ended.
  worker->cancel_and_wait(kForever);
  EXPECT_GE(probe.cancels.load(), 1);
  ASSERT_TRUE(probe.errors.wait_for(1));
  EXPECT_EQ(probe.errors.entries(), Strings{"OperationCanceled"});
  EXPECT_THROW(worker->check_canceled(), OperationCanceled);  // stays set after the task

  worker->post_task(u"after", {}, kForever);  // clears it
  ASSERT_TRUE(probe.tasks.wait_for(2));
  ASSERT_TRUE(eventually([&] { return !worker->is_busy(); }));
  // "after" adds no error, so the flag really was cleared before it ran.
  EXPECT_EQ(probe.errors.entries().size(), 1u);
}

TEST(WorkerThread, TaskIgnoringCancellationStillEndsCanceled) {
  WorkerProbe probe;
  Flag started, gate;
  RunningWorker worker(probe, [&](TestWorker&, const std::u16string&, const JsonObject&) {
    started.set();
    gate.wait();
    return true;  // finished its work without ever looking at the cancel flag
  });
  worker->post_task(u"stubborn", {}, kForever);
  ASSERT_TRUE(started.wait());
  // The zero-timeout call asks the task to cancel once, then throws ThreadBusy because the task
  // does not end.
  EXPECT_THROW(worker->cancel_and_wait(0), ThreadBusy);
  EXPECT_EQ(probe.cancels.load(), 1);

  // Runs on its own thread because it blocks until the task ends. Meanwhile it keeps asking, which
  // raises the cancel count.
  std::thread canceller([&] { worker->cancel_and_wait(kForever); });
  EXPECT_TRUE(eventually([&] { return probe.cancels >= 3; }));  // repeated while the task lasts
  gate.set();
  canceller.join();
  ASSERT_TRUE(probe.errors.wait_for(1));
  // The task returned true, yet the canceled task is still reported as OperationCanceled.
  EXPECT_EQ(probe.errors.entries(), Strings{"OperationCanceled"});
}

TEST(WorkerThread, TaskErrorsReachHandleErrorAndTheWorkerGoesOn) {
  WorkerProbe probe;
  RunningWorker worker(probe, [](TestWorker&, const std::u16string& name, const JsonObject&) {
    if (name == u"wallet") throw wallet::WalletError(u"TooManyFields");
    if (name == u"std") throw std::runtime_error("disk on fire");
    if (name == u"canceled") throw OperationCanceled();
    return true;
  });
  // A WalletError is reported as "WalletError/", its code and its message text. A std::exception
  // is reported as "StdError: " and what(); OperationCanceled by its name alone.
  const struct {
    const char16_t* task;
    const char* error;
  } cases[] = {
      {u"wallet", "WalletError/TooManyFields: Too many fields"},
      {u"std", "StdError: disk on fire"},
      {u"canceled", "OperationCanceled"},
  };
  std::size_t count = 0;
  for (const auto& c : cases) {
    worker->post_task(c.task, {}, kForever);
    // The errors are cumulative, so the expected count grows by one per case.
    ASSERT_TRUE(probe.errors.wait_for(++count)) << c.error;
    EXPECT_EQ(probe.errors.entries().back(), c.error);
  }
  worker->post_task(u"fine", {}, kForever);
  // "fine" still runs after three errors, so none of them ended the worker.
  ASSERT_TRUE(probe.tasks.wait_for(count + 1));
  EXPECT_EQ(probe.tasks.entries().back(), "fine");
}

TEST(WorkerThread, WorkerEndsAndDeletesItself) {
  struct Case {
    const char* what;
    const char16_t* task;  // null: no task
    bool keep_running_after_error;
    bool base_error_handling;
    std::size_t errors;
  };
  // The four ways a worker ends: handle_task answers false, handle_error answers false, the base
  // error handling ends the thread despite keep_running_after_error, and stop() on an idle worker.
  const Case cases[] = {
      {"handle_task answers false", u"finish", true, false, 0},
      {"handle_error answers false", u"fail", false, false, 1},
      {"unhandled error leaves the thread", u"fail", true, true, 1},
      {"stop while idle", nullptr, true, false, 0},
  };
  for (const auto& c : cases) {
    WorkerProbe probe;
    RunningWorker worker(
        probe,
        [](TestWorker&, const std::u16string& name, const JsonObject&) -> bool {
          if (name == u"fail") throw wallet::WalletError(u"InvalidDatabase");
          return name != u"finish";
        },
        [&](TestWorker& w) {
          w.keep_running_after_error = c.keep_running_after_error;
          w.base_error_handling = c.base_error_handling;
        });
    if (c.task)
      worker->post_task(c.task, {}, kForever);
    else
      worker->stop();
    EXPECT_TRUE(probe.deleted.wait()) << c.what;
    EXPECT_EQ(probe.errors.entries().size(), c.errors) << c.what;
    // stopped is set only by the stop() path, not when a task or an error ends the worker.
    EXPECT_EQ(probe.stopped.is_set(), c.task == nullptr) << c.what;
  }
}

TEST(WorkerThread, StopWhileBusyEndsAfterTheCurrentTask) {
  WorkerProbe probe;
  Flag started, gate;
  RunningWorker worker(probe, [&](TestWorker&, const std::u16string&, const JsonObject&) {
    started.set();
    gate.wait();
    return true;
  });
  worker->post_task(u"last", {}, kForever);
  ASSERT_TRUE(started.wait());
  worker->stop();  // does not wait for the task
  EXPECT_TRUE(probe.stopped.is_set());
  // Deletion waits for the running task; only the gate lets the worker finish.
  EXPECT_FALSE(probe.deleted.is_set());
  gate.set();
  EXPECT_TRUE(probe.deleted.wait());
  // Only the task that was running when stop was called is recorded.
  EXPECT_EQ(probe.tasks.entries(), Strings{"last"});
}

TEST(WorkerThread, IsBusyWhenSomebodyHoldsTheTaskLock) {
  WorkerProbe probe;
  Flag in_stop, release;
  RunningWorker worker(probe, run_through, [&](TestWorker& w) {
    // stop_hook runs inside on_stop while the task lock is held, so blocking it keeps the lock
    // taken.
    w.stop_hook = [&] {
      in_stop.set();
      release.wait();
    };
  });
  EXPECT_TRUE(eventually([&] { return !worker->is_busy(); }));
  std::thread stopper([&] { worker->stop(); });  // on_stop runs under the task lock
  EXPECT_TRUE(in_stop.wait());
  EXPECT_TRUE(worker->is_busy());  // idle, but the lock is taken: answered busy without waiting
  release.set();
  stopper.join();
  EXPECT_TRUE(probe.deleted.wait());
}

}  // namespace
}  // namespace tovr::service
