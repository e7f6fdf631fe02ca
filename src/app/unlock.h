#pragma once
// Unlocking the wallet with its master password, and the self-destruct that follows too many
// failures: the one flow behind the lock screen and the command-line tool, so that neither is a
// way around the other.
#include <cstdint>
#include <string>
#include <string_view>

#include "app/data_folder.h"
#include "app/settings.h"
#include "core/errors.h"

namespace tovr::app {

/// Whoever holds the open wallet (the application's document, the tool's opener): the unlock
/// flow opens and closes the wallet through it.
class WalletHolder {
 public:
  virtual ~WalletHolder() = default;
  /// Opens the existing wallet.db with password. Throws on any failure (a wrong password:
  /// WalletError "InvalidKey"); the wallet is then not open.
  virtual void open_wallet(std::u16string_view password) = 0;
  /// Closes the wallet (saving nothing that failed to open). With delete_files, the wallet's files
  /// are removed from the data folder too (see delete_wallet_files).
  virtual void close_wallet(bool delete_files) = 0;
  /// Leaves the account before an erase, while the wallet may still be open (the open session
  /// forgets its account state), and asks the service to end the account's session, best effort
  /// and without waiting for it. Default: nothing; the erase clears the stored state anyway.
  virtual void sign_off_for_erase() {}
};

/// Appended to the failure message while self-destruct is on: " (%d attempts left)".
std::u16string attempts_left_text(std::int32_t attempts_left);

/// Shown once the wallet erased itself after too many failures (line break CR LF).
inline constexpr std::u16string_view kErasedAfterFailuresText =
    u"You have failed too many times.\r\nTovrin Wallet has reset to its initial state and all of "
    u"your Tovrin Wallet data has been completely erased.";

struct UnlockResult {
  bool unlocked = false;
  /// The error that kept the wallet closed (empty after a success).
  ErrorHolder error;
  /// For the message line: the error's full text, then the attempts left while self-destruct is
  /// on. Empty after a success.
  std::u16string message;
  /// Self-destruct is on and this failure was counted; attempts_left is then valid.
  bool counted = false;
  std::int32_t attempts_left = 0;
  /// No attempts were left: every local data was erased (kErasedAfterFailuresText tells the user).
  bool erased = false;
};

/// Opens the wallet through holder with password.
///  - Success: the attempts-left counter starts again from "SelfDestructOption".
///  - Failure: the wallet is closed again without deleting anything; with self-destruct on, the
///    failure is counted (and written at once) and the attempts left are appended to the message;
///    when none are left, erase_all_data runs. A FileError or "HigherVersion" does not depend on
///    the password and is only reported, never counted; nor is "WalletInUse" (another process
///    holds the wallet).
/// Writing the counter or erasing fails: that FileError passes on (the failure then may not have
/// been counted). Errors other than those of the tovr::Exception tree and standard-library
/// exceptions pass on unchanged. Same thread as the settings.
UnlockResult unlock_wallet(Settings& settings, WalletHolder& holder, std::u16string_view password);

/// Erases every local data without asking: signs off without keeping data (holder first, while
/// its wallet may be open; then the stored "Session" is cleared), closes the wallet deleting its
/// files, resets the settings, removes the counter file and saves the settings. Nothing else in
/// the data folder is touched, nor the account and the data on the service and on other devices.
/// File failures: FileError.
void erase_all_data(Settings& settings, WalletHolder& holder);

/// Removes wallet.db and the new and old copies an interrupted save may have left beside it
/// (wallet.db_ and wallet.db__), so that no copy of the secrets stays. Missing files are fine;
/// any other failure: FileError.
void delete_wallet_files(const DataFolder& folder);

}  // namespace tovr::app
