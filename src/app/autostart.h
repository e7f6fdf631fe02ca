#pragma once
// Starting with the desktop session: an autostart entry in the user's configuration folder,
// config_home() + "/autostart/tovrin-wallet.desktop", which desktops following the autostart
// rules run at log-in.
#include <string>
#include <vector>

namespace tovr::app {

/// Where the entry lives (follows XDG_CONFIG_HOME).
std::u16string autostart_entry_path();

/// Writes the entry so that command (the program's absolute path, then its arguments) runs at
/// log-in; every argument is quoted and escaped as the desktop-entry rules require. The folder is
/// created when missing; the file replaces an older one in one step. An argument holding a
/// control character (it could not be written on the entry's one line): InternalError. File
/// failures: FileError.
void write_autostart_entry(const std::vector<std::u16string>& command);

/// Removes the entry; a missing entry is fine. Other failures: FileError.
void remove_autostart_entry();

}  // namespace tovr::app
