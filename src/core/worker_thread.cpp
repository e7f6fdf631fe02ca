#include "core/worker_thread.h"

#include <chrono>
#include <thread>

#include "core/clock.h"
#include "core/wipe.h"

namespace tovr::service {

namespace {
constexpr auto kPollInterval = std::chrono::milliseconds(10);
}  // namespace

std::unique_lock<thread::Mutex> WorkerThread::lock_when_idle(std::uint32_t timeout_ms,
                                                             bool request_cancel) {
  const std::uint32_t start = clock::tick_ms();
  for (;;) {
    std::unique_lock lock(task_condition_.mutex());
    if (!busy_) return lock;
    if (request_cancel) {
      cancel_ = true;
      on_cancel();
    }
    const std::uint32_t elapsed = clock::ticks_since(start);
    lock.unlock();
    if (timeout_ms == 0 || (timeout_ms != thread::kForever && elapsed >= timeout_ms))
      throw ThreadBusy();
    std::this_thread::sleep_for(kPollInterval);
  }
}

void WorkerThread::post_task(std::u16string_view name, const JsonObject& parameters,
                             std::uint32_t timeout_ms) {
  auto lock = lock_when_idle(timeout_ms, false);
  busy_ = true;
  cancel_ = false;
  task_name_ = name;
  task_parameters_ = parameters;
  task_condition_.signal();
}

void WorkerThread::cancel_and_wait(std::uint32_t timeout_ms) { lock_when_idle(timeout_ms, true); }

void WorkerThread::stop() {
  thread::MutexLock lock(task_condition_.mutex());
  quit_ = true;
  on_stop();
  task_condition_.signal();
}

bool WorkerThread::is_busy() {
  if (!task_condition_.mutex().try_lock(0)) return true;
  const bool busy = busy_;
  task_condition_.unlock();
  return busy;
}

void WorkerThread::check_canceled() {
  thread::MutexLock lock(task_condition_.mutex());
  if (cancel_) throw OperationCanceled();
}

void WorkerThread::task_done() {
  thread::MutexLock lock(task_condition_.mutex());
  busy_ = false;
}

std::optional<QueuedMessage> WorkerThread::pending_message() {
  thread::MutexLock lock(reply_condition_.mutex());
  if (!pending_message_ || released_) return std::nullopt;
  return *pending_message_;
}

bool WorkerThread::handle_task(const std::u16string&, const JsonObject&) { return false; }

bool WorkerThread::handle_error(const Exception& error) { throw ErrorHolder(error); }

// One task at a time: sleep on the task condition until a post or a stop wakes the worker, run
// the task between two cancellation checks, and hand every error to handle_error. A cancel that
// arrives while handle_task runs surfaces, at the latest, as the OperationCanceled of the second
// check.
void WorkerThread::run() {
  bool exit = false;
  for (;;) {
    std::u16string name;
    JsonObject parameters;
    {
      thread::MutexLock lock(task_condition_.mutex());
      if (exit || quit_) return;
      task_condition_.wait(thread::kForever);
      if (!busy_) continue;  // a stop, or a signal left over from an earlier round
      name = task_name_;
      parameters = std::move(task_parameters_);
      task_parameters_.clear();
    }
    // A task's parameters may hold a password: gone with the task, however it ends.
    const ScopedWipe wipe_parameters(parameters);
    try {
      check_canceled();
      exit = !handle_task(name, parameters);
      check_canceled();
      task_done();
    } catch (const Exception& e) {
      task_done();
      exit = !handle_error(e);
    } catch (const std::exception& e) {
      task_done();
      exit = !handle_error(StdError(e));
    }
  }
}

}  // namespace tovr::service
