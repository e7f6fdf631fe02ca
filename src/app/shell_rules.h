#pragma once
// Decisions of the application shell that need no window, so that they can be tested on a fake
// clock: the idle lock, what counts as user activity, when an automatic sync may start, and the
// type a new record gets. Same thread as the settings.
#include <cstdint>
#include <optional>
#include <vector>

#include "app/settings.h"

namespace tovr::app {

/// What the idle-lock timer (every second while unlocked) does.
enum class IdleLockStep {
  kNothing,        ///< keep waiting
  kTouchActivity,  ///< idle locking is off: the last activity time becomes now
  kRequestLock,    ///< set the lock request and pass it down the window stack
};

/// lock_interval: "LockInterval" (minutes; 0 only on sleep, -1 never). Times are UTC seconds of
/// the wall clock, so time spent asleep counts as idle time. A running sync postpones the lock;
/// a lock already requested is not requested again.
IdleLockStep idle_lock_step(std::int32_t lock_interval, std::int64_t last_activity_time,
                            std::int64_t now, bool sync_running, bool lock_requested);

/// Input events as the activity filter sees them.
enum class InputKind { kKey, kMouseButton, kMouseMove, kWheel };

/// Tells real input from repeats: a mouse move to the position of the previous move is not
/// activity (some devices send them without end).
class ActivityTracker {
 public:
  /// True when the input counts as activity. x, y: the pointer's global position (moves only).
  bool is_activity(InputKind kind, int x = 0, int y = 0);

 private:
  std::optional<std::pair<int, int>> last_move_;
};

/// Records activity: the session's housekeeping stamps are reset by the caller; here the last
/// activity time becomes now unless a lock is on its way.
void note_activity(Settings& settings, std::int64_t now);

/// Whether the wallet's session may start an automatic sync: the sync indicator is neither
/// syncing nor failed, "AutoSync" is on, and the sync-needed flags say the wallet or the service
/// changed (kLocalChanged, kServerChanged) or the start-up hint is set.
bool automatic_sync_allowed(SyncIndicator indicator, bool auto_sync, unsigned sync_needed_flags,
                            bool start_up_hint);

/// The record type of a new record: the type of the type list's selected row unless it is "All
/// Types" (0; nullopt when the list has no selection); else "LastRecordTypeId" when it is still a
/// type of the wallet (-1, no type, when it is gone); else, when none was used yet, the second
/// type of the listing (the first is the general-purpose type), the first when there is only
/// one, -1 when there are none.
std::int32_t new_record_type(std::optional<std::int32_t> selected_type,
                             std::int32_t last_record_type_id,
                             const std::vector<std::int32_t>& type_ids);

}  // namespace tovr::app
