#pragma once
// The single-writer lock: only one process at a time may have a wallet open for writing. The
// application and the tool take it before they open the wallet and hold it until they close it.
#include <string>

#include "app/data_folder.h"
#include "core/errors.h"
#include "core/file_lock.h"

namespace tovr::app {

/// Another process holds the wallet's lock: class "WalletError", code "WalletInUse", message
/// "The wallet is open in another Tovrin Wallet process".
class WalletInUseError : public wallet::WalletError {
 public:
  static constexpr std::u16string_view kCode = u"WalletInUse";
  WalletInUseError() : WalletError(kCode) {}

 protected:
  void fill_message(std::u16string& message) const override;
};

class WalletLock {
 public:
  /// Takes the lock on the data folder's lock file without waiting. Another holder (another
  /// process, or another WalletLock in this one): WalletInUseError, and nothing is changed. The
  /// lock file cannot be opened (for example a missing folder): FileError.
  explicit WalletLock(const DataFolder& folder);
  /// Releases the lock (also released when the process ends in any way).
  ~WalletLock() = default;
  WalletLock(WalletLock&&) noexcept = default;
  WalletLock& operator=(WalletLock&&) noexcept = default;

 private:
  file::FileLock lock_;
};

}  // namespace tovr::app
