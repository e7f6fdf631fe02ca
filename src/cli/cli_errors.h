#pragma once
// The tool's exit codes and the errors of its own: bad usage, a record or type that cannot be
// found, and a command that failed with a text prepared for the user.
#include <string>
#include <string_view>

#include "core/errors.h"

namespace tovr::cli {

/// The exit codes scripts can rely on (tovrin-cli --help lists them).
enum class ExitCode : int {
  kSuccess = 0,
  kFailure = 1,        ///< any other error
  kUsage = 2,          ///< bad command line, or no way to ask for a secret
  kWrongPassword = 3,  ///< the master password was wrong (also when it erased the wallet)
  kNotFound = 4,       ///< no such record, type or field, or a name that several share
  kLocked = 5,         ///< the wallet is open in another process
  kNetwork = 6,        ///< the network or the account service failed (or the other device)
};

/// A command line the tool cannot run. The message says what is wrong; usage, when set, is the
/// command's synopsis to show under it.
class UsageError : public Exception {
 public:
  explicit UsageError(std::u16string message, std::u16string usage = {})
      : Exception({}, {}, std::move(message)), usage_(std::move(usage)) {}
  static constexpr std::u16string_view kClassName = u"UsageError";
  std::u16string_view class_name() const override { return kClassName; }
  const std::u16string& usage() const { return usage_; }

 private:
  std::u16string usage_;
};

/// No record, type or field answers to a name, or several do.
class NotFoundError : public Exception {
 public:
  explicit NotFoundError(std::u16string message) : Exception({}, {}, std::move(message)) {}
  static constexpr std::u16string_view kClassName = u"NotFound";
  std::u16string_view class_name() const override { return kClassName; }
};

/// A command that failed with a text already prepared for the user and the exit code it ends
/// with; notice, when set, is printed after the one-line error (for example that the wallet was
/// erased).
class CommandError : public Exception {
 public:
  CommandError(std::u16string message, ExitCode exit_code, std::u16string notice = {})
      : Exception({}, {}, std::move(message)), exit_code_(exit_code), notice_(std::move(notice)) {}
  std::u16string_view class_name() const override { return u"CommandError"; }
  ExitCode exit_code() const { return exit_code_; }
  const std::u16string& notice() const { return notice_; }

 private:
  ExitCode exit_code_;
  std::u16string notice_;
};

/// The exit code for an error of the given class and code (an ErrorHolder answers with those of
/// the error it holds).
ExitCode exit_code_for(std::u16string_view class_name, std::u16string_view code);
/// The exit code for any error of the tree, including the tool's own.
ExitCode exit_code_for(const Exception& error);

}  // namespace tovr::cli
