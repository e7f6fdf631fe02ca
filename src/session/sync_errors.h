#pragma once
// How errors cross between the two sides of a sync: the "rem_res_code" and "rem_res_mesg" of an
// answer, and the task-level names of a peer copy that this device's keys cannot read.
#include <utility>

#include "core/errors.h"
#include "core/json.h"

namespace tovr::wallet {

/// Tests a peer's answer or relay message: no "rem_res_code", an empty one or "OK" is success;
/// "Canceled" or "OperationCanceled" throw OperationCanceled; any other code throws WalletError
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
  } catch (const WalletError& e) {
    if (e.code() != u"InvalidKey") throw;
    throw WalletError(with_server ? u"ServerDBInvalidKey" : u"RemoteDBInvalidKey");
  }
}

}  // namespace tovr::wallet
