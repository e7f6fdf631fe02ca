/*
 * Maps a failure to the tool's exit code. A CommandError carries its own code; any other error
 * goes by its class name and code. Anything not matched ends as kFailure.
 */
#include "cli/cli_errors.h"

#include "app/wallet_lock.h"
#include "service/http_errors.h"
#include "service/service_error.h"
#include "sync/errors.h"

namespace tovr::cli {

// A wallet error with any other code falls through to the HTTP and service checks, and then to
// kFailure.
ExitCode exit_code_for(std::u16string_view class_name, std::u16string_view code) {
  if (class_name == UsageError::kClassName) return ExitCode::kUsage;
  if (class_name == NotFoundError::kClassName) return ExitCode::kNotFound;
  if (class_name == wallet::WalletError::kClassName) {
    if (code == wallet::error_code::kInvalidKey) return ExitCode::kWrongPassword;
    if (code == app::WalletInUseError::kCode) return ExitCode::kLocked;
    // Sync failures of the service's side: no other device answered, or the peer failed.
    if (code == sync::error_code::kSyncTimeout || code == sync::error_code::kSyncRemoteError)
      return ExitCode::kNetwork;
  }
  if (http::is_http_error_class(class_name) || class_name == service::ServiceError::kClassName)
    return ExitCode::kNetwork;
  return ExitCode::kFailure;
}

ExitCode exit_code_for(const Exception& error) {
  if (auto* command = dynamic_cast<const CommandError*>(&error)) return command->exit_code();
  return exit_code_for(error.class_name(), error.code());
}

}  // namespace tovr::cli
