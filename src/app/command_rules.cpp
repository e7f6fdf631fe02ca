/*
 * Maps a command id and a snapshot of the window state to a CommandStatus of two flags. The second
 * flag is set only for kAutoSync, where it comes from state.auto_sync.
 */
#include "app/command_rules.h"

#include "app/window_ids.h"

namespace tovr::app {

CommandStatus command_status(int id, const CommandState& state) {
  namespace c = command;
  // Type commands also need the types pane to be the last active view, so a type selection does
  // not enable them while another pane is active.
  const bool types_active = state.last_active_view_id == pane::kTypes;
  switch (id) {
    case c::kLock:
    case c::kSyncWithServer:
    case c::kSyncWithDevice:
    case c::kEraseAllData:
    case c::kPreferences:
      return {!state.syncing, false};
    case c::kAutoSync:
      return {state.signed_in, state.auto_sync};
    case c::kSignIn:
      return {!state.syncing && !state.signed_in, false};
    case c::kSignOff:
      return {!state.syncing && state.signed_in, false};
    case c::kEditType:
    case c::kDeleteType:
    case c::kDuplicateType:
      return {types_active && state.real_type_selected, false};
    case c::kEditRecord:
    case c::kDeleteRecord:
    case c::kDuplicateRecord:
      return {state.record_selected, false};
    // Any id not listed stays enabled.
    default:
      return {true, false};
  }
}

}  // namespace tovr::app
