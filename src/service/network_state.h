#pragma once
// The process-wide network reachability record: whether the network was last seen working and
// the tick count (core/clock.h) of that observation. The HTTP client writes false when a server
// cannot be resolved, connected to or times out, and true whenever a request makes progress; the
// session's clock check writes and reads the same record. Safe from any thread.
#include <cstdint>

namespace tovr::http {

struct NetworkState {
  bool ok = false;
  std::uint32_t tick = 0;  // clock::tick_ms() of the last update; 0 = never updated
  bool operator==(const NetworkState&) const = default;
};

NetworkState network_state();
/// Records ok with the current tick count.
void set_network_state(bool ok);
/// Records ok with a given tick count.
void set_network_state(bool ok, std::uint32_t tick);

}  // namespace tovr::http
