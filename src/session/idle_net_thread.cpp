/*
 * Runs the "adjust_time" task on the idle thread and keeps a process-wide record of the last
 * attempt's outcome. A mutex guards the record, so any thread can read it or reset it.
 */
#include "session/idle_net_thread.h"

#include <mutex>

#include "core/clock.h"
#include "session/messages.h"
#include "session/session.h"

namespace tovr::wallet {
namespace {

struct AdjustTimeRecord {
  std::mutex mutex;
  AdjustTimeAttempt last;
};

AdjustTimeRecord& adjust_time_record() {
  // Allocated on first use and never freed, so the record outlives static destruction.
  static AdjustTimeRecord* record = new AdjustTimeRecord;  // never destroyed: see MainThread
  return *record;
}

void record_adjust_time(bool ok) {
  AdjustTimeRecord& r = adjust_time_record();
  std::lock_guard lock(r.mutex);
  // The tick is taken when the attempt ends, whether it succeeded or failed.
  r.last = {true, ok, clock::tick_ms()};
}

}  // namespace

AdjustTimeAttempt last_adjust_time() {
  AdjustTimeRecord& r = adjust_time_record();
  std::lock_guard lock(r.mutex);
  return r.last;
}

void forget_adjust_time() {
  AdjustTimeRecord& r = adjust_time_record();
  std::lock_guard lock(r.mutex);
  r.last = {};
}

IdleNetThread::IdleNetThread(Session& session, service::ServiceConfig config)
    : AsyncThread(session, Session::kIdleNetIndex, std::move(config)) {}

bool IdleNetThread::run_task(const std::u16string& name) {
  // Other task names return at once without touching the record.
  if (name != task::kAdjustTime) return true;
  try {
    adjust_time();
  } catch (...) {
    // A failure is recorded before the exception is rethrown, so last_adjust_time reflects it even
    // though the task fails.
    record_adjust_time(false);
    throw;
  }
  record_adjust_time(true);
  return true;
}

}  // namespace tovr::wallet
