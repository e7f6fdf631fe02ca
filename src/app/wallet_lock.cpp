/*
 * The constructor tries the lock once, without waiting, and reports a refusal as WalletInUseError.
 */
#include "app/wallet_lock.h"

namespace tovr::app {

void WalletInUseError::fill_message(std::u16string& message) const {
  message = u"The wallet is open in another Tovrin Wallet process";
}

WalletLock::WalletLock(const DataFolder& folder) {
  if (!lock_.try_lock(folder.lock_file())) throw WalletInUseError();
}

}  // namespace tovr::app
