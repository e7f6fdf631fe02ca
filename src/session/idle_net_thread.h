#pragma once
// Thread 1 of the session: the clock correction against the service's time, run from the
// session's periodic check while the user is idle.
#include "session/async_thread.h"

namespace tovr::wallet {

class IdleNetThread : public AsyncThread {
 public:
  IdleNetThread(Session& session, service::ServiceConfig config);

 protected:
  /// "adjust_time": asks the service for its time and sets the process-wide clock correction,
  /// then records in the network reachability record (service/network_state.h) whether that
  /// worked, with the current tick count; a failure passes on after it was recorded. Other
  /// names are ignored. Always true.
  bool run_task(const std::u16string& name) override;
};

}  // namespace tovr::wallet
