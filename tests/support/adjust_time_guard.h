#pragma once
// The record of the last "adjust_time" attempt (session/idle_net_thread.h) for a test's lifetime:
// the test starts and ends with it as at process start. See process_state.h.
#include "session/idle_net_thread.h"

namespace tovr::test {

class AdjustTimeGuard {
 public:
  AdjustTimeGuard() { wallet::forget_adjust_time(); }
  ~AdjustTimeGuard() { wallet::forget_adjust_time(); }
  AdjustTimeGuard(const AdjustTimeGuard&) = delete;
  AdjustTimeGuard& operator=(const AdjustTimeGuard&) = delete;
};

}  // namespace tovr::test
