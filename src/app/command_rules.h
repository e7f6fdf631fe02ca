#pragma once
// The enable rules of the main window's commands: which command may run in which state of the
// wallet, the sync and the lists, and which menu item shows a check mark. One function decides for
// every command, so that menus, toolbar, accelerators and the tray agree; the window evaluates it
// when a menu opens, on a short idle timer, and again just before a command runs. No Qt.
#include <cstdint>

namespace tovr::app {

/// What the rules look at.
struct CommandState {
  bool open = false;       ///< the document has an open (unlocked) wallet
  bool syncing = false;    ///< sync state 1
  bool signed_in = false;  ///< the session is signed in to an account
  bool auto_sync = false;  ///< "AutoSync"
  /// "LastActiveViewId": 2500 while the Types tab is the active selector, 2501 for Tags.
  std::int32_t last_active_view_id = 2500;
  /// The Types list's selected row is a real type (neither "All Types" nor the unassigned type).
  bool real_type_selected = false;
  /// A row of the Records list is selected.
  bool record_selected = false;
};

struct CommandStatus {
  bool enabled = true;
  bool checked = false;  ///< for the check-mark items (Sync Automatically)
};

/// The status of command id (app/window_ids.h) in state. Commands without a rule are always
/// enabled; those that need an open wallet do nothing while it is closed.
CommandStatus command_status(int id, const CommandState& state);

}  // namespace tovr::app
