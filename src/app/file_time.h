#pragma once
// Times the settings keep as Windows file times (100 ns units since 1601-01-01) split into two
// 32-bit halves, holding local wall-clock time ("LastSyncFtHigh"/"LastSyncFtLow",
// "LastUpdateFtHigh"/"LastUpdateFtLow"). Both halves 0 mean never.
#include <cstdint>
#include <optional>

#include "app/settings.h"

namespace tovr::app {

struct FileTime {
  std::uint32_t high = 0;
  std::uint32_t low = 0;
  bool operator==(const FileTime&) const = default;
};

/// The wall-clock time of the system's time zone at utc_seconds, as a file time.
FileTime local_file_time(std::int64_t utc_seconds);

/// The wall-clock seconds since 1970-01-01 of a file time (no time-zone conversion: the value is
/// local time already, and so is the result, to be shown as it is); nullopt for never.
std::optional<std::int64_t> file_time_seconds(FileTime time);

/// Records utc_seconds (normally now) as the local time of the last completed sync. Changes memory
/// only: Settings::save writes it.
void record_last_sync(Settings& settings, std::int64_t utc_seconds);
/// The last completed sync's file time from the settings.
inline FileTime last_sync_time(const Settings& settings) {
  return {settings.last_sync_ft_high, settings.last_sync_ft_low};
}

}  // namespace tovr::app
