#pragma once
// A worker whose tasks are given by the test, and a scope that runs one with auto delete.
#include <atomic>
#include <functional>
#include <string>

#include "core/text.h"
#include "core/worker_thread.h"
#include "thread_test_helpers.h"

namespace tovr::test {

/// What a TestWorker reports; owned by the test, so it outlives the auto-deleted worker.
struct WorkerProbe {
  Recorder tasks;   // "name" or "name {parameters}" of every task that started
  Recorder errors;  // "Class/code: message" of every error given to handle_error
  std::atomic<int> cancels{0};
  Flag stopped;  // on_stop ran
  Flag deleted;  // the worker object was destroyed
};

/// "Class/code: message" of an error (parts left out when empty).
inline std::string describe(const Exception& e) {
  std::string text = to_system_utf8(e.class_name());
  if (!e.code().empty()) text += "/" + to_system_utf8(e.code());
  if (!e.message().empty()) text += ": " + to_system_utf8(e.message());
  return text;
}

class TestWorker : public service::WorkerThread {
 public:
  using Task = std::function<bool(TestWorker&, const std::u16string& name,
                                  const service::JsonObject& parameters)>;

  TestWorker(WorkerProbe& probe, Task task) : probe_(probe), task_(std::move(task)) {}
  ~TestWorker() override { probe_.deleted.set(); }

  /// Answer of handle_error (true keeps the worker running); set before the worker starts.
  bool keep_running_after_error = true;
  /// Runs inside on_stop (under the task lock) when set; set before the worker starts.
  std::function<void()> stop_hook;
  /// Makes handle_error fall back to the base class (the error leaves the thread).
  bool base_error_handling = false;

 protected:
  bool handle_task(const std::u16string& name, const service::JsonObject& parameters) override {
    std::string entry = to_system_utf8(name);
    if (!parameters.empty()) entry += " " + parameters.to_json();
    probe_.tasks.add(entry);
    return task_(*this, name, parameters);
  }
  bool handle_error(const Exception& error) override {
    probe_.errors.add(describe(error));
    if (base_error_handling) return WorkerThread::handle_error(error);
    return keep_running_after_error;
  }
  void on_cancel() override { ++probe_.cancels; }
  void on_stop() override {
    if (stop_hook) stop_hook();
    probe_.stopped.set();
  }

 private:
  WorkerProbe& probe_;
  Task task_;
};

/// Creates a TestWorker and starts it with auto delete; at the end of the scope stops it (unless
/// the test saw it end already) and waits until it is gone. Tests must release any task that
/// still blocks before the scope ends.
class RunningWorker {
 public:
  RunningWorker(WorkerProbe& probe, TestWorker::Task task,
                std::function<void(TestWorker&)> configure = {})
      : probe_(probe), worker_(new TestWorker(probe, std::move(task))) {
    if (configure) configure(*worker_);
    worker_->create_and_run(u"test worker", true);
  }
  ~RunningWorker() {
    if (!probe_.deleted.is_set()) worker_->stop();
    probe_.deleted.wait();
  }
  RunningWorker(const RunningWorker&) = delete;
  RunningWorker& operator=(const RunningWorker&) = delete;

  TestWorker* operator->() const { return worker_; }
  TestWorker& operator*() const { return *worker_; }

 private:
  WorkerProbe& probe_;
  TestWorker* worker_;
};

}  // namespace tovr::test
