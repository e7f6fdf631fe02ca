#include "support/fake_clock.h"

namespace tovr::test {

FakeClock::FakeClock(std::int64_t utc_seconds, std::uint32_t tick)
    : utc_(utc_seconds), tick_(tick) {
  clock::set_clock_source(this);
}

FakeClock::~FakeClock() { clock::set_clock_source(nullptr); }

void FakeClock::advance_ms(std::uint32_t ms) {
  tick_ += ms;  // wraps like the real 32-bit tick count
  ms_remainder_ += ms;
  utc_ += ms_remainder_ / 1000;
  ms_remainder_ %= 1000;
}

}  // namespace tovr::test
