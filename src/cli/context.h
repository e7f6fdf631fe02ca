#pragma once
// What every command works with: the data folder, the settings, the terminal, and the wallet,
// opened the one safe way (the single-writer lock first, then the master password through the
// unlock flow, so that failures count toward self-destruct exactly as on the lock screen).
#include <memory>
#include <optional>
#include <string>

#include "app/data_folder.h"
#include "app/settings.h"
#include "app/unlock.h"
#include "app/wallet_lock.h"
#include "cli/terminal.h"
#include "wallet/ref_obj.h"
#include "wallet/wallet_db.h"

namespace tovr::cli {

class CommandContext {
 public:
  /// Loads the settings of folder (defaults, then the stored values) and applies the clock
  /// correction the account state keeps. Failures to read the settings file leave the defaults.
  CommandContext(app::DataFolder folder, Terminal& terminal);
  /// Forgets the master password and closes the wallet without saving: commands save what they
  /// changed themselves.
  ~CommandContext();
  CommandContext(const CommandContext&) = delete;
  CommandContext& operator=(const CommandContext&) = delete;

  const app::DataFolder& folder() const { return folder_; }
  app::Settings& settings() { return settings_; }
  Terminal& terminal() { return terminal_; }
  /// wallet.db, or a copy an interrupted save left beside it (opening restores it).
  bool wallet_exists() const;

  /// Takes the wallet's single-writer lock for the rest of the command (once; later calls do
  /// nothing). Another process holds it: WalletInUseError.
  void take_lock();
  /// Takes the lock, then asks for the master password and opens wallet.db with it. No wallet:
  /// CommandError. A failed unlock: CommandError with the lock screen's message (the error, then
  /// the attempts left while self-destruct is on), the exit code of the error (kWrongPassword for
  /// a wrong password), and, when the failure erased the wallet, the erase notice.
  wallet::WalletDB& open_wallet();
  /// The open wallet (open_wallet first).
  wallet::WalletDB& db() { return *db_; }
  /// The same, counted, for a session that keeps it attached.
  const wallet::Ref<wallet::WalletDB>& database() const { return db_; }
  /// The master password the wallet was opened with.
  const std::u16string& master_password() const { return master_password_; }
  /// Makes a new wallet.db under password (the lock must be held), as the first run does: the
  /// built-in types and sample records, no account link, the attempts left from the setting.
  void create_wallet(std::u16string_view password);

 private:
  class Holder;

  app::DataFolder folder_;
  Terminal& terminal_;
  app::Settings settings_;
  std::optional<app::WalletLock> lock_;
  wallet::Ref<wallet::WalletDB> db_;
  std::unique_ptr<Holder> holder_;
  std::u16string master_password_;
};

}  // namespace tovr::cli
