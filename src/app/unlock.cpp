/*
 * Runs a password attempt through the holder and, on failure, decides whether it counts toward
 * self-destruct. Erasing signs off, clears the session, deletes the wallet's files, then resets
 * and saves the settings.
 */
#include "app/unlock.h"

#include <unistd.h>

#include <cerrno>
#include <exception>

#include "app/wallet_lock.h"
#include "core/file.h"
#include "core/text.h"

namespace tovr::app {

std::u16string attempts_left_text(std::int32_t attempts_left) {
  return u" (" + to_decimal_signed(attempts_left) + u" attempts left)";
}

namespace {

// Failures that say nothing about the password typed (a file the system cannot read, a file of a
// newer version) are no guesses: counting them would erase a wallet its owner unlocks correctly.
bool is_unlock_attempt(const ErrorHolder& error) {
  // File errors are excluded whatever their code; wallet errors only for the version and in-use
  // codes, so a wrong key still counts.
  if (error.class_name() == file::FileError::kClassName) return false;
  return !(error.class_name() == wallet::WalletError::kClassName &&
           (error.code() == wallet::error_code::kHigherVersion ||
            error.code() == WalletInUseError::kCode));
}

}  // namespace

UnlockResult unlock_wallet(Settings& settings, WalletHolder& holder, std::u16string_view password) {
  UnlockResult result;
  try {
    holder.open_wallet(password);
    result.unlocked = true;
  } catch (const Exception& e) {
    result.error.assign(e);
  } catch (const std::exception& e) {
    result.error.assign(StdError(e));
  }
  if (result.unlocked) {
    settings.count_successful_unlock();
    return result;
  }

  result.message = result.error.full_text();
  // The wallet is closed without deleting anything before counting, so it is not left open even if
  // the counter write below throws.
  holder.close_wallet(false);
  if (!is_unlock_attempt(result.error)) return result;
  const FailedUnlock failure = settings.count_failed_unlock();
  if (failure.counting) {
    result.counted = true;
    result.attempts_left = failure.attempts_left;
    result.message += attempts_left_text(failure.attempts_left);
    if (failure.erase_due) {
      erase_all_data(settings, holder);
      result.erased = true;
    }
  }
  return result;
}

void erase_all_data(Settings& settings, WalletHolder& holder) {
  // The holder signs off first, while the wallet may still be open; only afterwards are its files
  // deleted.
  holder.sign_off_for_erase();
  settings.session.clear();
  holder.close_wallet(true);
  settings.reset();
  settings.remove_attempts_left();
  settings.save();
}

void delete_wallet_files(const DataFolder& folder) {
  const std::u16string wallet = folder.wallet_file();
  // For wallet.db this tries wallet.db, wallet.db_ and wallet.db__. A missing file is skipped; any
  // other failure throws and leaves the later copies in place.
  for (const std::u16string& path : {wallet, wallet + u"_", wallet + u"__"}) {
    if (::unlink(to_system_utf8(path).c_str()) != 0 && errno != ENOENT)
      throw file::FileError(path, errno);
  }
}

}  // namespace tovr::app
