#pragma once
// Time for the whole process: the local UTC clock, the 32-bit millisecond tick count, and the
// correction kept against the service's clock. Tests replace the source through set_clock_source
// so that change times, tick schedules and token expiry are deterministic without sleeping.
#include <cstdint>

namespace tovr::clock {

class Source {
 public:
  virtual ~Source() = default;
  /// Seconds since 1970-01-01 UTC.
  virtual std::int64_t utc_seconds() = 0;
  /// Milliseconds of a steady clock, truncated to 32 bits (compare by unsigned difference).
  virtual std::uint32_t tick_ms() = 0;
};

/// nullptr restores the system clock. The source must outlive its use.
void set_clock_source(Source* source);

std::int64_t utc_seconds();
std::uint32_t tick_ms();
/// Milliseconds from `earlier` to now, correct across the 32-bit wrap-around.
inline std::uint32_t ticks_since(std::uint32_t earlier) { return tick_ms() - earlier; }

/// The correction against the service's clock: offset = service UTC - local UTC (seconds);
/// adjusted = the service's UTC seconds when the offset was measured (0 = never).
struct Correction {
  std::int32_t offset = 0;
  std::uint32_t adjusted = 0;
  bool operator==(const Correction&) const = default;
};
Correction correction();
void set_correction(Correction c);
/// Local UTC seconds plus the offset, as the 32-bit seconds the wallet and the service use.
std::uint32_t adjusted_now();
/// True when the clock was never corrected, or the correction is at least limit seconds old.
bool clock_adjust_due(std::uint32_t limit_seconds);

}  // namespace tovr::clock
