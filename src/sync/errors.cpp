/*
 * Gives the sync's error codes their messages, and carries errors across sides: a peer's
 * "rem_res_code" becomes an exception, and an exception becomes the message a slave sends last. A
 * cancellation leaves one side as "Canceled" and arrives as OperationCanceled on the other.
 */
#include "sync/errors.h"

namespace tovr::sync {
namespace {

// "rem_res_code" values of their own: success, and a side that stopped because it was canceled.
constexpr std::u16string_view kRemoteOk = u"OK";
constexpr std::u16string_view kRemoteCanceled = u"Canceled";

}  // namespace

void SyncError::fill_message(std::u16string& message) const {
  static constexpr wallet::ErrorText kMessages[] = {
      {error_code::kInvalidContext, u"Invalid sync command in this context"},
      {error_code::kUnknownCommand, u"Unknown sync command from remote device"},
      {error_code::kSyncRemoteError, u"Error occurred in remote device"},
      {error_code::kSyncTimeout, u"Failed to locate other device"},
      {error_code::kRemoteDBInvalidKey,
       u"Remote device has a different Master Password. Please use the same Master Password to "
       u"sync."},
      {error_code::kServerDBInvalidKey,
       u"Wallet Data in the server was synced and stored from the device with a different Master "
       u"Password. This computer must be set to the same Master Password to sync with the "
       u"server."},
      {error_code::kInvalidIdCounter,
       u"The service sent an id counter that this wallet cannot use"},
      {error_code::kSyncDataTooLarge, u"Wallet Data received while syncing is too large"},
  };
  // A code missing from this table gives an empty text, so WalletError's own table then supplies
  // the message, and wallet codes keep theirs.
  message = wallet::error_text(kMessages, code());
  if (message.empty()) WalletError::fill_message(message);
}

void check_remote_result(const service::JsonObject& answer) {
  std::u16string code = answer.get_text(u"rem_res_code");
  if (code.empty() || code == kRemoteOk) return;
  // The class name is accepted too, so a peer that sends OperationCanceled's name instead of
  // "Canceled" still cancels this side rather than raising "SyncRemoteError".
  if (code == kRemoteCanceled || code == OperationCanceled::kClassName) throw OperationCanceled();
  throw SyncError(error_code::kSyncRemoteError, std::move(code));
}

service::JsonObject remote_error_message(const Exception& error) {
  std::u16string code;
  // Cancellations are checked before the code, so a cancel with its own code still goes out as
  // "Canceled".
  if (is_cancellation(error))
    code = kRemoteCanceled;
  else if (!error.code().empty())
    code = error.code();
  else
    code = error.class_name();
  service::JsonObject message;
  message.set_text(u"rem_res_code", code);
  message.set_text(u"rem_res_mesg", error.full_text());
  return message;
}

}  // namespace tovr::sync
