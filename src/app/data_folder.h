#pragma once
// Where a wallet keeps its files, and the per-user folders of the desktop's base-directory rules.
//
// The data folder holds wallet.db (with the new and old copies of a save), the counter file
// wallet.ini and the lock file wallet.lock. By default it is $XDG_DATA_HOME (or ~/.local/share)
// + /Vandrel/TovrinWallet and the settings live in the per-user configuration folder. An explicit
// folder (the tool's --data-dir) or the environment variable TOVRIN_DATA_DIR overrides it; the
// settings then live in that folder too, so that one folder is one self-contained wallet.
#include <string>
#include <string_view>

namespace tovr::app {

struct DataFolder {
  /// Absolute path, without a trailing separator.
  std::u16string path;
  /// Chosen explicitly or through TOVRIN_DATA_DIR rather than the per-user default.
  bool overridden = false;

  /// path + "/" + name.
  std::u16string file(std::u16string_view name) const;
  std::u16string wallet_file() const { return file(u"wallet.db"); }
  std::u16string counter_file() const { return file(u"wallet.ini"); }
  std::u16string lock_file() const { return file(u"wallet.lock"); }
};

/// The data folder: explicit_folder when not empty, else TOVRIN_DATA_DIR when set and not empty,
/// else the per-user default; relative paths are taken from the current folder. The folder and
/// its missing parents are created owner-only (0700); a failure to create it is not reported
/// here (opening the wallet then fails with the reason).
DataFolder locate_data_folder(std::u16string_view explicit_folder = {});

/// The user's home folder: $HOME, else the password database's entry for this user.
std::u16string home_folder();
/// $XDG_CONFIG_HOME when it is an absolute path, else home + "/.config".
std::u16string config_home();
/// $XDG_DATA_HOME when it is an absolute path, else home + "/.local/share".
std::u16string data_home();

}  // namespace tovr::app
