#pragma once
// The states the crash test's helper saves: generation g is a store of version g whose every
// line names g, so a file mixing two saves cannot pass for a complete state.
#include <cstdint>
#include <string>

#include "wallet/builtins.h"
#include "wallet/store.h"

namespace tovr::wallet::test {

inline DatabaseStore save_loop_state(std::uint32_t generation) {
  DatabaseStore s;
  add_builtins(s);
  s.version = generation;
  s.modified = 1'700'000'000u + generation;
  const std::string g = std::to_string(generation);
  auto& records = s.list(kRecords, kPending);
  const std::size_t count = 1000 + 5 * static_cast<std::size_t>(generation);
  records.reserve(count);
  for (std::size_t i = 0; i < count; ++i)
    records.push_back("65000000,ffffffff,0,,Record " + std::to_string(i) + " of generation " + g +
                      ",,secret " + std::to_string(i * 7919 + generation));
  return s;
}

}  // namespace tovr::wallet::test
