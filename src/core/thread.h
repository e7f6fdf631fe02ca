#pragma once
// Operating-system threads as objects. A Thread runs before_run, run and after_run on a thread of
// its own, detached: nobody joins it and the creator keeps no handle. While those run, the object
// is entered in a process-wide registry under the thread's id, so that code running on it can
// find its object (current_thread). A thread created with auto delete deletes its object when it
// ends; an object without it must outlive its thread (wait_until_ended).
#include <atomic>
#include <cstdint>
#include <string>

#include "core/sync.h"

namespace tovr::thread {

class Thread {
 public:
  Thread() = default;
  virtual ~Thread() = default;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  /// Stores name and auto_delete, then starts the thread at once with this object. Once it
  /// returns, an auto-deleting object may already be gone: the caller keeps using it only as far
  /// as the object's own protocol allows (a worker lives until it is stopped). Failure to create
  /// the thread throws OSError "Thread::create_and_run()" and leaves the object to the caller.
  /// Starting an object whose thread still runs throws InternalError.
  void create_and_run(std::u16string name, bool auto_delete);

  /// The system's id of the running thread; 0 before it starts and after it ends.
  std::uint32_t thread_id() const { return thread_id_.load(); }
  /// Set by create_and_run; informational.
  const std::u16string& name() const { return name_; }
  bool auto_delete() const { return auto_delete_; }

  /// For threads without auto delete: waits until the thread has ended and no longer touches
  /// this object, which may then be destroyed. Answers true at once for an object never started.
  /// Time-out rules as win32_wait (Timeout unless quiet_timeout).
  bool wait_until_ended(std::uint32_t milliseconds, bool quiet_timeout = false);

 protected:
  // Run in this order on the thread; all three do nothing here. An exception escaping them ends
  // the thread (it is traced, and the thread is unregistered and deleted as usual).
  virtual void before_run() {}
  virtual void run() {}
  virtual void after_run() {}

 private:
  static void start_routine(Thread* self);

  bool auto_delete_ = false;
  std::atomic<std::uint32_t> thread_id_{0};
  std::u16string name_;
  bool started_ = false;  // guarded by the registry's mutex: true from create_and_run to the end
};

/// The registered Thread of the calling thread, or null (threads not started through
/// create_and_run, such as the user-interface thread, are not registered).
Thread* current_thread();

}  // namespace tovr::thread
