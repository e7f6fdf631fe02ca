/*
 * Serves process time from a replaceable source, falling back to the system and steady clocks when
 * none is set. It keeps the correction against the service's clock behind a mutex, so readers
 * always get the offset and its adjustment time as one consistent pair.
 */
#include "core/clock.h"

#include <atomic>
#include <chrono>
#include <mutex>

namespace tovr::clock {

namespace {
std::atomic<Source*> g_source{nullptr};

std::mutex g_correction_mutex;
Correction g_correction;  // guarded by g_correction_mutex
}  // namespace

void set_clock_source(Source* source) { g_source.store(source); }

std::int64_t utc_seconds() {
  if (Source* s = g_source.load()) return s->utc_seconds();
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

std::uint32_t tick_ms() {
  if (Source* s = g_source.load()) return s->tick_ms();
  using namespace std::chrono;
  // Truncated to 32 bits, the count wraps about every 49.7 days; callers compare ticks by unsigned
  // difference.
  return static_cast<std::uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

Correction correction() {
  std::lock_guard lock(g_correction_mutex);
  return g_correction;
}

void set_correction(Correction c) {
  std::lock_guard lock(g_correction_mutex);
  g_correction = c;
}

std::uint32_t adjusted_now() {
  std::int32_t offset = correction().offset;
  return static_cast<std::uint32_t>(utc_seconds() + offset);
}

bool clock_adjust_due(std::uint32_t limit_seconds) {
  Correction c = correction();
  if (c.adjusted == 0) return true;
  // With unsigned subtraction, an adjustment time later than now wraps to a large difference,
  // which counts as due.
  return adjusted_now() - c.adjusted >= limit_seconds;
}

}  // namespace tovr::clock
