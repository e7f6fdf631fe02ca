#pragma once
// The process-wide network reachability record (service/network_state.h) for a test's lifetime;
// see process_state.h.
#include "service/network_state.h"

namespace tovr::test {

class NetworkStateGuard {
 public:
  /// Starts from state (default: never updated).
  explicit NetworkStateGuard(http::NetworkState state = {}) : previous_(http::network_state()) {
    http::set_network_state(state.ok, state.tick);
  }
  ~NetworkStateGuard() { http::set_network_state(previous_.ok, previous_.tick); }
  NetworkStateGuard(const NetworkStateGuard&) = delete;
  NetworkStateGuard& operator=(const NetworkStateGuard&) = delete;

 private:
  http::NetworkState previous_;
};

}  // namespace tovr::test
