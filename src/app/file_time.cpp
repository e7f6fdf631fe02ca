/*
 * Converts between Unix seconds and the local-time file times the settings store, and stamps the
 * last sync with the current value.
 */
#include "app/file_time.h"

#include <time.h>

namespace tovr::app {

namespace {

// Seconds from 1601-01-01 to 1970-01-01, and file-time units per second.
constexpr std::int64_t kEpochDifference = 11'644'473'600;
constexpr std::int64_t kUnitsPerSecond = 10'000'000;

}  // namespace

FileTime local_file_time(std::int64_t utc_seconds) {
  const time_t t = static_cast<time_t>(utc_seconds);
  tm parts{};
  ::localtime_r(&t, &parts);
  // For example, utc_seconds 0 in a zone one hour east gives local 3600, then (3600 + 11644473600)
  // × 10^7 units, split into halves.
  const std::int64_t local = utc_seconds + parts.tm_gmtoff;
  const auto units = static_cast<std::uint64_t>((local + kEpochDifference) * kUnitsPerSecond);
  return {static_cast<std::uint32_t>(units >> 32), static_cast<std::uint32_t>(units)};
}

std::optional<std::int64_t> file_time_seconds(FileTime time) {
  const std::uint64_t units = (std::uint64_t{time.high} << 32) | time.low;
  if (units == 0) return std::nullopt;
  // Sub-second units are dropped. 116444736000000000 units gives 0.
  return static_cast<std::int64_t>(units / kUnitsPerSecond) - kEpochDifference;
}

void record_last_sync(Settings& settings, std::int64_t utc_seconds) {
  const FileTime now = local_file_time(utc_seconds);
  settings.last_sync_ft_high = now.high;
  settings.last_sync_ft_low = now.low;
}

}  // namespace tovr::app
