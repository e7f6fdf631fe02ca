/*
 * These are shell decisions kept free of windows and clocks: each function gets its state as
 * arguments and returns a step or a value. Only ActivityTracker keeps state between calls, which
 * is the position of the last mouse move.
 */
#include "app/shell_rules.h"

#include <algorithm>

#include "sync/versions.h"

namespace tovr::app {

IdleLockStep idle_lock_step(std::int32_t lock_interval, std::int64_t last_activity_time,
                            std::int64_t now, bool sync_running, bool lock_requested) {
  // This is checked before the sync and lock-request tests. With 0 or -1, the caller keeps the
  // activity time at now, so enabling locking later starts counting from a fresh time.
  if (lock_interval <= 0) return IdleLockStep::kTouchActivity;
  if (sync_running || lock_requested) return IdleLockStep::kNothing;
  // A clock set back leaves now before the last activity: that is no idle time.
  if (now - last_activity_time >= std::int64_t{lock_interval} * 60)
    return IdleLockStep::kRequestLock;
  return IdleLockStep::kNothing;
}

bool ActivityTracker::is_activity(InputKind kind, int x, int y) {
  if (kind != InputKind::kMouseMove) return true;
  const std::pair<int, int> position{x, y};
  // For example, moves to (10, 20) and then (10, 20) again: the second returns false. A later move
  // to (11, 20) counts and becomes the new reference.
  if (last_move_ == position) return false;
  last_move_ = position;
  return true;
}

void note_activity(Settings& settings, std::int64_t now) {
  if (!settings.lock_requested) settings.last_activity_time = now;
}

bool automatic_sync_allowed(SyncIndicator indicator, bool auto_sync, unsigned sync_needed_flags,
                            bool start_up_hint) {
  if (indicator == SyncIndicator::Syncing || indicator == SyncIndicator::Failed) return false;
  if (!auto_sync) return false;
  return (sync_needed_flags & (sync::kLocalChanged | sync::kServerChanged)) != 0 || start_up_hint;
}

std::int32_t new_record_type(std::optional<std::int32_t> selected_type,
                             std::int32_t last_record_type_id,
                             const std::vector<std::int32_t>& type_ids) {
  // For example, with type_ids {1, 7, 9}, no selection and no last type, 7 is returned; with last
  // type 5, which is not listed, -1 is returned.
  if (selected_type && *selected_type != 0) return *selected_type;
  if (last_record_type_id != 0) {
    const bool listed =
        std::find(type_ids.begin(), type_ids.end(), last_record_type_id) != type_ids.end();
    return listed ? last_record_type_id : -1;
  }
  if (type_ids.empty()) return -1;
  return type_ids.size() >= 2 ? type_ids[1] : type_ids[0];
}

}  // namespace tovr::app
