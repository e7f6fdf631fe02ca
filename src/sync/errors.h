#pragma once
// The sync's errors and how they cross between the two sides of a sync: the "rem_res_code" and
// "rem_res_mesg" of an answer, and the task-level names of a peer copy that this device's keys
// cannot read.
#include <string>
#include <string_view>
#include <utility>

#include "core/errors.h"
#include "core/json.h"

namespace tovr::sync {

/// The sync's error codes, raised as SyncError; the messages are in SyncError's table.
namespace error_code {
inline constexpr std::u16string_view kInvalidContext = u"InvalidContext";
inline constexpr std::u16string_view kUnknownCommand = u"UnknownCommand";
inline constexpr std::u16string_view kSyncRemoteError = u"SyncRemoteError";
inline constexpr std::u16string_view kSyncTimeout = u"SyncTimeout";
inline constexpr std::u16string_view kRemoteDBInvalidKey = u"RemoteDBInvalidKey";
inline constexpr std::u16string_view kServerDBInvalidKey = u"ServerDBInvalidKey";
inline constexpr std::u16string_view kInvalidIdCounter = u"InvalidIdCounter";
inline constexpr std::u16string_view kSyncDataTooLarge = u"SyncDataTooLarge";
}  // namespace error_code

/// A WalletError raised by the sync: the same class name ("WalletError") and behaviour, with the
/// messages of the sync's codes ("SyncTimeout" -> "Failed to locate other device"); codes of the
/// wallet's own table keep their messages.
class SyncError : public wallet::WalletError {
 public:
  using WalletError::WalletError;

 protected:
  void fill_message(std::u16string& message) const override;
};

/// Tests a peer's answer or relay message: no "rem_res_code", an empty one or "OK" is success;
/// "Canceled" or "OperationCanceled" throw OperationCanceled; any other code throws SyncError
/// "SyncRemoteError" with the code as detail.
void check_remote_result(const service::JsonObject& answer);

/// The last message a slave sends after an error: "rem_res_code" = "Canceled" for a
/// cancellation, else the error's code (its class name when the code is empty), and
/// "rem_res_mesg" = the error's full text.
service::JsonObject remote_error_message(const Exception& error);

/// Runs one side of a sync (the master algorithm or the slave loop) as the "sync" task does: a
/// WalletError "InvalidKey" (the peer's copy is readable neither with the current nor with the
/// previous master key) becomes "ServerDBInvalidKey" for a server sync, "RemoteDBInvalidKey" for
/// a device sync; every other error passes unchanged.
template <typename Run>
void run_sync_side(bool with_server, Run&& run) {
  try {
    std::forward<Run>(run)();
  } catch (const wallet::WalletError& e) {
    if (e.code() != wallet::error_code::kInvalidKey) throw;
    throw SyncError(with_server ? error_code::kServerDBInvalidKey
                                : error_code::kRemoteDBInvalidKey);
  }
}

}  // namespace tovr::sync
