/*
 * Starts detached operating-system threads for Thread objects and keeps a registry that maps
 * system thread ids to their objects. started_ is set by create_and_run and cleared by the thread
 * itself as its last touch of the object, both under the registry mutex. wait_until_ended waits on
 * the registry's condition for that clearing.
 */
#include "core/thread.h"

#include <unistd.h>

#include <chrono>
#include <map>
#include <system_error>
#include <thread>

#include "core/trace.h"

namespace tovr::thread {

namespace {

// The registry outlives every thread: it is never destroyed, so a detached thread that ends
// while the process exits still finds it.
struct Registry {
  std::mutex mutex;
  std::condition_variable thread_ended;
  std::map<std::uint32_t, Thread*> threads;  // guarded by mutex
};

Registry& registry() {
  static Registry* const instance = new Registry;
  return *instance;
}

std::uint32_t system_thread_id() { return static_cast<std::uint32_t>(::gettid()); }

}  // namespace

void Thread::create_and_run(std::u16string name, bool auto_delete) {
  Registry& r = registry();
  {
    std::lock_guard lock(r.mutex);
    // Checked and set in one locked step, so two concurrent starts cannot both pass.
    if (started_) throw InternalError(u"Thread::create_and_run(): the thread is already running");
    started_ = true;
  }
  name_ = std::move(name);
  auto_delete_ = auto_delete;
  try {
    std::thread(&Thread::start_routine, this).detach();
  } catch (const std::system_error& e) {
    {
      std::lock_guard lock(r.mutex);
      // Cleared again so that the object can be started later.
      started_ = false;
    }
    throw OSError(u"Thread::create_and_run()", e.code().value());
  }
}

void Thread::start_routine(Thread* self) {
  Registry& r = registry();
  const std::uint32_t id = system_thread_id();
  {
    std::lock_guard lock(r.mutex);
    self->thread_id_ = id;
    // Registered before before_run, so current_thread finds the object in all three hooks.
    r.threads[id] = self;
  }
  try {
    self->before_run();
    self->run();
    self->after_run();
  } catch (const Exception& e) {
    trace("thread ends on an error: %s\n", e.full_text_utf8().c_str());
  } catch (const std::exception& e) {
    trace("thread ends on an error: %s\n", e.what());
  }
  bool delete_it;
  {
    std::lock_guard lock(r.mutex);
    r.threads.erase(id);
    self->thread_id_ = 0;
    delete_it = self->auto_delete_;
    // Clearing this flag and notifying under the lock is the last access to an object without auto
    // delete; auto_delete_ is read beforehand for that reason.
    self->started_ = false;
    r.thread_ended.notify_all();
  }
  // Without auto delete the object may be destroyed from here on (wait_until_ended).
  if (delete_it) delete self;
}

bool Thread::wait_until_ended(std::uint32_t milliseconds, bool quiet_timeout) {
  Registry& r = registry();
  std::unique_lock lock(r.mutex);
  auto ended = [this] { return !started_; };
  bool done;
  if (milliseconds == kForever) {
    r.thread_ended.wait(lock, ended);
    done = true;
  } else {
    // Any finite time-out, including 0, goes through wait_for; with 0 the predicate is only
    // tested.
    done = r.thread_ended.wait_for(lock, std::chrono::milliseconds(milliseconds), ended);
  }
  if (done || quiet_timeout) return done;
  throw Timeout();
}

Thread* current_thread() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.threads.find(system_thread_id());
  return it == r.threads.end() ? nullptr : it->second;
}

}  // namespace tovr::thread
