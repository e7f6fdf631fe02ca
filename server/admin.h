#pragma once
// The operator's commands of tovrin-service:
//   adduser [--data-dir DIR] [--config FILE] EMAIL     password from standard input
//   passwd  [--data-dir DIR] [--config FILE] EMAIL     new password from standard input; ends the
//                                                      account's sessions
//   deluser [--data-dir DIR] [--config FILE] EMAIL     removes the account and its copy
//   keygen  KEY_FILE                                   new Ed25519 signing key; prints the public
//   key publish --update-dir DIR --signing-key KEY_FILE --version A.B.C INSTALLER
#include <string>
#include <vector>

namespace tovr::server {

/// True when `name` is one of the commands above.
bool is_admin_command(const std::string& name);

/// Runs one command with its arguments (after the command name). Returns the process exit code:
/// 0 done, 1 failed (the reason on standard error), 2 bad usage.
int run_admin_command(const std::string& name, const std::vector<std::string>& args);

/// The usage text of the commands.
std::string admin_usage();

}  // namespace tovr::server
