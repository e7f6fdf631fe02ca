/*
 * Guards one process-wide NetworkState with a mutex. Readers get a copy taken under the lock, and
 * writers replace both fields at once, so ok and tick always come from the same update.
 */
#include "service/network_state.h"

#include <mutex>

#include "core/clock.h"

namespace tovr::http {
namespace {

std::mutex& state_mutex() {
  static std::mutex m;
  return m;
}

NetworkState& state() {
  static NetworkState s;
  return s;
}

}  // namespace

NetworkState network_state() {
  std::lock_guard lock(state_mutex());
  return state();
}

void set_network_state(bool ok) { set_network_state(ok, clock::tick_ms()); }

void set_network_state(bool ok, std::uint32_t tick) {
  std::lock_guard lock(state_mutex());
  state() = NetworkState{ok, tick};
}

}  // namespace tovr::http
