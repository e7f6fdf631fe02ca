#pragma once
// The settings object: one per process, owned by the thread that runs the windows (or the tool's
// only thread); nothing in it is locked.
//
// Stored values live in an INI file written through Qt's settings class, group "Settings": per
// user in config_home() + "/Vandrel/TovrinWallet.conf", or in the data folder as
// "TovrinWallet.conf" when the data folder is overridden. The file and its folder are owner-only
// because "Session" holds the account's session and keys. The unlock attempts left are kept apart,
// in the counter file of the data folder.
#include <climits>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "app/data_folder.h"
#include "protocol/defaults.h"

namespace tovr::app {

/// A window position meaning "centre on the screen" (0x80000000).
inline constexpr std::int32_t kCentred = INT32_MIN;

/// Every stored value; the member initialisers are the defaults. Times are Windows file times
/// (100 ns units since 1601) split into two 32-bit halves, both 0 meaning never.
struct SettingValues {
  /// "LastActiveViewId": the last active list pane, 2500 types or 2501 tags.
  std::int32_t last_active_view_id = 2500;
  /// "LastRecordTypeId": the record type last used for a new record.
  std::int32_t last_record_type_id = 0;
  /// "LockInterval": idle minutes before locking; 0 only on sleep; -1 never.
  std::int32_t lock_interval = 60;
  std::int32_t self_destruct_option = -1;   ///< "SelfDestructOption": 5, 10, 15 failures; -1 off
  bool auto_update_check = true;            ///< "AutoUpdateCheck"
  std::uint32_t last_update_ft_high = 0;    ///< "LastUpdateFtHigh": last update check (local time)
  std::uint32_t last_update_ft_low = 0;     ///< "LastUpdateFtLow"
  bool auto_sync = true;                    ///< "AutoSync"
  std::u16string session;                   ///< "Session": the account state, JSON text
  std::u16string password_hint;             ///< "PasswordHint"
  std::int32_t window_type = 0;             ///< "WindowType": 2 starts the main window maximised
  std::int32_t window_pos_x = kCentred;     ///< "WindowPosX"
  std::int32_t window_pos_y = kCentred;     ///< "WindowPosY"
  std::int32_t window_width = 800;          ///< "WindowWidth"
  std::int32_t window_height = 600;         ///< "WindowHeight"
  std::int32_t floating_pos_x = kCentred;   ///< "FloatingPosX": floating record window
  std::int32_t floating_pos_y = kCentred;   ///< "FloatingPosY"
  std::int32_t floating_width = 282;        ///< "FloatingWidth"
  std::int32_t floating_transparency = 80;  ///< "FloatingTransparency": opacity in percent
  std::uint32_t last_sync_ft_high = 0;      ///< "LastSyncFtHigh": last completed sync (local time)
  std::uint32_t last_sync_ft_low = 0;       ///< "LastSyncFtLow"
  /// "ShowGettingStarted": the Getting Started dialog has been completed once.
  bool show_getting_started = false;
  std::int32_t pa_length = 8;      ///< "PAlength": password assistant options
  bool pa_capital_letters = true;  ///< "PAcapital_letters"
  bool pa_number = true;           ///< "PAnumber"
  bool pa_special = true;          ///< "PAspecial"
  bool pa_space = false;           ///< "PAspace"
  bool pa_copy = true;             ///< "PAcopy"
  bool auto_start = false;         ///< "AutoStart": start with the desktop session
  bool minimize_to_tray = true;    ///< "MinimizeToTray"
  bool close_to_tray = true;       ///< "CloseToTray"
  /// "TrayNoticeShown": the user was told that the desktop shows no tray, so the window closes and
  /// minimises as any other.
  bool tray_notice_shown = false;
  std::string default_layout;  ///< "DefaultLayout": the main window's saved pane layout
  /// "ClipboardClearDelay": seconds before a value the wallet copied is cleared; 0 never (it is
  /// still cleared on lock and exit).
  std::int32_t clipboard_clear_delay = 20;
  /// "ServiceUrl": the account service's base URL.
  std::u16string service_url{protocol::defaults::kServiceUrl};
  /// "CaFile": an extra certificate authority file for a self-hosted service; empty for none.
  std::u16string ca_file;
  /// "ClientSecret": proves to the service that a log-in comes from this client.
  std::u16string client_secret{protocol::defaults::kClientSecret};
  /// "ApplicationKey": names the application to the update check.
  std::u16string application_key{protocol::defaults::kApplicationKey};
  /// "UpdatePublicKey": base64 of the Ed25519 public key that signs update images; empty means
  /// updates cannot be verified and are refused.
  std::u16string update_public_key;

  bool operator==(const SettingValues&) const = default;
};

/// One stored value: its name in the file, the member that holds it, and whether reset() leaves
/// it as it is.
struct SettingEntry {
  using Member = std::variant<std::int32_t SettingValues::*, std::uint32_t SettingValues::*,
                              bool SettingValues::*, std::u16string SettingValues::*,
                              std::string SettingValues::*>;
  std::u16string_view name;
  Member member;
  bool kept_on_reset;
};

/// Every stored value, in the order they are written.
std::span<const SettingEntry> setting_table();

/// The sync indicator of the status bar and the tray.
enum class SyncIndicator { Idle = 0, Syncing = 1, Failed = 2, Other = 3 };

/// What one failed unlock means under the self-destruct setting.
struct FailedUnlock {
  bool counting = false;           ///< self-destruct is on, the failure was counted
  std::int32_t attempts_left = 0;  ///< after this failure (when counting)
  bool erase_due = false;          ///< no attempts left: erase all local data now
};

class Settings : public SettingValues {
 public:
  /// Binds the object to a data folder and its settings file. The values start at their
  /// defaults, the attempts left at -1; nothing is read (the application resets, then loads).
  explicit Settings(DataFolder folder);

  const DataFolder& data_folder() const { return data_folder_; }
  /// The file the stored values live in (see the top of this header).
  const std::u16string& settings_file() const { return settings_file_; }

  // Run-time state, never stored.
  /// The folder of the running program.
  std::u16string install_folder;
  /// The program the autostart entry starts (the application sets it); while empty, save()
  /// leaves the autostart entry alone (the tool has no say in it).
  std::u16string application_path;
  /// UTC seconds of the last keyboard or mouse input; drives the idle lock.
  std::int64_t last_activity_time = 0;
  /// Set while a lock is on its way to the main window.
  bool lock_requested = false;
  SyncIndicator sync_indicator = SyncIndicator::Idle;
  /// Set by load() and reset(), cleared when a sync starts: one automatic sync per start.
  bool start_up_hint = false;
  /// Set by sign-up, read when a new wallet is created.
  bool account_just_created = false;

  /// Back to the defaults, except the values marked kept_on_reset (the password-assistant
  /// options, "AutoStart", "MinimizeToTray", "CloseToTray", "ShowGettingStarted" and the service
  /// and update configuration); attempts left 0; run-time state cleared; start-up hint set.
  /// Changes memory only: save() writes it.
  void reset();
  /// Reads every stored value (a missing or unreadable value takes its default), then the
  /// counter file (-1 when missing); sets the start-up hint.
  void load();
  /// Writes the stored values that differ from the file or are missing from it (so that a change
  /// another process made to other values survives), keeps the file owner-only, writes the
  /// counter file when the counter changed, and, when application_path is set, writes or removes
  /// the autostart entry as "AutoStart" says. Failure: FileError; what was written before it
  /// stays written.
  void save();

  /// The unlock attempts left before self-destruct (the counter file); -1 when never set.
  std::int32_t attempts_left() const { return attempts_left_; }
  /// Changes the counter in memory; save() writes it.
  void set_attempts_left(std::int32_t value);
  /// Sets "SelfDestructOption"; when on, the attempts left start again from it.
  void set_self_destruct_option(std::int32_t value);

  /// Counts a failed unlock. With self-destruct off nothing changes. Otherwise the counter is read
  /// again from its file (another process may have counted meanwhile), decreased by one and
  /// written at once, so that ending the process does not undo the count; a negative counter
  /// (never set, or its file lost) counts from "SelfDestructOption" rather than erasing at the
  /// first mistake. erase_due when no attempts are left; the caller then erases the local data
  /// and calls reset(). Writing fails: FileError, the failure is not counted.
  FailedUnlock count_failed_unlock();
  /// Forgets the counter: -1 in memory and its file removed (erasing all data). Failure:
  /// FileError.
  void remove_attempts_left();
  /// After a successful unlock: the counter back to "SelfDestructOption", written at once; should
  /// that fail, save() writes it later.
  void count_successful_unlock();

 private:
  DataFolder data_folder_;
  std::u16string settings_file_;
  std::int32_t attempts_left_ = 0;
  bool counter_changed_ = false;
  SettingValues file_values_;  // what the settings file held at the last load or save
};

}  // namespace tovr::app
