#include "session/idle_net_thread.h"

#include "service/network_state.h"
#include "session/session.h"

namespace tovr::wallet {

IdleNetThread::IdleNetThread(Session& session, service::ServiceConfig config)
    : AsyncThread(session, Session::kIdleNetIndex, std::move(config)) {}

bool IdleNetThread::run_task(const std::u16string& name) {
  if (name != u"adjust_time") return true;
  try {
    adjust_time();
  } catch (...) {
    http::set_network_state(false);
    throw;
  }
  http::set_network_state(true);
  return true;
}

}  // namespace tovr::wallet
