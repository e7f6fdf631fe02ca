/*
 * Carries sync outcomes between the two sides. remote_error_message turns an exception into a peer
 * message, and check_remote_result turns a received code back into an exception, so a cancel on
 * one side is thrown as OperationCanceled on the other.
 */
#include "session/sync_errors.h"

namespace tovr::wallet {

void check_remote_result(const service::JsonObject& answer) {
  std::u16string code = answer.get_text(u"rem_res_code");
  if (code.empty() || code == u"OK") return;
  if (code == u"Canceled" || code == u"OperationCanceled") throw OperationCanceled();
  throw WalletError(u"SyncRemoteError", std::move(code));
}

service::JsonObject remote_error_message(const Exception& error) {
  std::u16string code;
  // Tested by class name before the code, so a cancellation always travels as "Canceled", whatever
  // its code.
  if (error.class_name() == u"OperationCanceled")
    code = u"Canceled";
  else if (!error.code().empty())
    code = error.code();
  else
    code = error.class_name();
  service::JsonObject message;
  message.set_text(u"rem_res_code", code);
  message.set_text(u"rem_res_mesg", error.full_text());
  return message;
}

}  // namespace tovr::wallet
