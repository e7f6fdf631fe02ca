#include "cli/context.h"

#include "app/settings_session.h"
#include "cli/cli_errors.h"
#include "core/file.h"
#include "wallet/db_file.h"

namespace tovr::cli {

// The tool's side of the unlock flow: the database and its file in the data folder.
class CommandContext::Holder : public app::WalletHolder {
 public:
  Holder(wallet::WalletDB& db, const app::DataFolder& folder, const app::Settings& settings)
      : db_(db), folder_(folder), settings_(settings) {}

  void open_wallet(std::u16string_view password) override {
    db_.open(folder_.wallet_file(), password);
  }
  void close_wallet(bool delete_files) override {
    db_.close();
    if (delete_files) app::delete_wallet_files(folder_);
  }
  // The tool holds no session while it unlocks: the stored one is ended from the settings.
  void sign_off_for_erase() override { app::end_stored_service_session(settings_); }

 private:
  wallet::WalletDB& db_;
  const app::DataFolder& folder_;
  const app::Settings& settings_;
};

CommandContext::CommandContext(app::DataFolder folder, Terminal& terminal)
    : folder_(std::move(folder)),
      terminal_(terminal),
      settings_(folder_),
      db_(wallet::make_ref<wallet::WalletDB>()),
      holder_(std::make_unique<Holder>(*db_, folder_, settings_)) {
  settings_.reset();
  settings_.load();
  // Records added or edited here are stamped on the service's time, as the application does.
  app::apply_saved_clock_correction(settings_);
}

CommandContext::~CommandContext() {
  wipe(master_password_);
  // Whatever a command left unsaved stays unsaved: the database is dropped as it is.
  db_->reset();
}

bool CommandContext::wallet_exists() const {
  return wallet::database_file_present(folder_.wallet_file());
}

void CommandContext::take_lock() {
  if (!lock_) lock_.emplace(folder_);
}

wallet::WalletDB& CommandContext::open_wallet() {
  take_lock();
  if (!wallet_exists())
    throw CommandError(
        u"There is no wallet in " + folder_.path + u"; create one with \"tovrin-cli init\"",
        ExitCode::kFailure);
  std::u16string password = terminal_.read_secret(u"Master password: ");
  const app::UnlockResult result = app::unlock_wallet(settings_, *holder_, password);
  if (!result.unlocked) {
    wipe(password);
    throw CommandError(result.message,
                       exit_code_for(result.error.class_name(), result.error.code()),
                       result.erased ? std::u16string(app::kErasedAfterFailuresText) : u"");
  }
  master_password_ = std::move(password);
  return *db_;
}

void CommandContext::create_wallet(std::u16string_view password) {
  db_->create(folder_.wallet_file(), password);
  master_password_ = password;
  // A new wallet belongs to no account yet: an account session still stored from an earlier
  // wallet is ended at the service (best effort) before it is forgotten.
  app::end_stored_service_session(settings_);
  settings_.session.clear();
  settings_.save();
  settings_.count_successful_unlock();
}

}  // namespace tovr::cli
