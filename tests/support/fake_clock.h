#pragma once
#include <atomic>
#include <cstdint>

#include "core/clock.h"

namespace tovr::test {

/// Installs itself as the process clock for its lifetime; time moves only when told to.
class FakeClock : public clock::Source {
 public:
  explicit FakeClock(std::int64_t utc_seconds = 1'700'000'000, std::uint32_t tick = 1000);
  ~FakeClock() override;

  std::int64_t utc_seconds() override { return utc_.load(); }
  std::uint32_t tick_ms() override { return tick_.load(); }

  void advance_ms(std::uint32_t ms);
  void set_utc(std::int64_t seconds) { utc_ = seconds; }
  void set_tick(std::uint32_t tick) { tick_ = tick; }

 private:
  std::atomic<std::int64_t> utc_;
  std::atomic<std::uint32_t> tick_;
  std::uint32_t ms_remainder_ = 0;
};

}  // namespace tovr::test
