#pragma once
// Thread 1 of the session: the clock correction against the service's time, run from the
// session's periodic check while the user is idle.
#include <cstdint>

#include "session/async_thread.h"

namespace tovr::wallet {

/// The last "adjust_time" attempt of the process: whether it corrected the clock, and the tick
/// count (core/clock.h) when it ended. Only IdleNetThread writes it; unlike the network
/// reachability record, which every request writes, it says whether the clock was corrected.
struct AdjustTimeAttempt {
  bool attempted = false;  // false until the first attempt of the process ended
  bool ok = false;
  std::uint32_t tick = 0;
  bool operator==(const AdjustTimeAttempt&) const = default;
};

/// The last attempt. Any thread.
AdjustTimeAttempt last_adjust_time();
/// Forgets the last attempt, as at process start (for tests). Any thread.
void forget_adjust_time();

class IdleNetThread : public AsyncThread {
 public:
  IdleNetThread(Session& session, service::ServiceConfig config);

 protected:
  /// "adjust_time": asks the service for its time and sets the process-wide clock correction,
  /// then records whether that worked, with the current tick count (last_adjust_time); a
  /// failure passes on after it was recorded. Other names are ignored. Always true.
  bool run_task(const std::u16string& name) override;
};

}  // namespace tovr::wallet
