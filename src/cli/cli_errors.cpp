#include "cli/cli_errors.h"

namespace tovr::cli {

ExitCode exit_code_for(std::u16string_view class_name, std::u16string_view code) {
  if (class_name == u"UsageError") return ExitCode::kUsage;
  if (class_name == u"NotFound") return ExitCode::kNotFound;
  if (class_name == u"WalletError") {
    if (code == u"InvalidKey") return ExitCode::kWrongPassword;
    if (code == u"WalletInUse") return ExitCode::kLocked;
    // Sync failures of the service's side: no other device answered, or the peer failed.
    if (code == u"SyncTimeout" || code == u"SyncRemoteError") return ExitCode::kNetwork;
  }
  // The HTTP layer's errors (all of them start so) and the service's answers.
  if (class_name.starts_with(u"Http") || class_name == u"WinHttpError" ||
      class_name == u"ServiceError")
    return ExitCode::kNetwork;
  return ExitCode::kFailure;
}

ExitCode exit_code_for(const Exception& error) {
  if (auto* command = dynamic_cast<const CommandError*>(&error)) return command->exit_code();
  return exit_code_for(error.class_name(), error.code());
}

}  // namespace tovr::cli
