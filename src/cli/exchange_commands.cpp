// import, export: records to and from the wallet's Unicode CSV files.
#include <filesystem>
#include <string>

#include "cli/cli_errors.h"
#include "cli/commands.h"
#include "core/file.h"
#include "core/text.h"
#include "exchange/exchange_report.h"

namespace tovr::cli {

namespace {

// Resolves path against the current directory and normalizes it, so prompts, warnings and reports
// show the full path. An error from absolute is ignored.
std::u16string absolute_path(std::u16string_view path) {
  std::error_code ignored;
  const std::filesystem::path absolute =
      std::filesystem::absolute(to_system_utf8(path), ignored).lexically_normal();
  return from_system_utf8(absolute.string());
}

}  // namespace

void run_export(CommandContext& context, const ParsedArguments& arguments) {
  // Resolved before the password prompt, so the prompt and messages that follow already name the
  // full path.
  const std::u16string path = absolute_path(arguments.positionals().at(0));
  wallet::WalletDB& db = context.open_wallet();
  Terminal& terminal = context.terminal();
  // An existing file is replaced only with --force or a yes at the prompt, whose default is no.
  // Otherwise the command fails with kFailure and writes nothing.
  if (file::file_exists(path) && !arguments.has(u"--force") &&
      !terminal.confirm(path + u" exists. Replace it?", false))
    throw CommandError(path + u" exists and was left as it is (--force replaces it)",
                       ExitCode::kFailure);
  // Goes to standard error, before the export writes anything, so standard output carries only the
  // report.
  terminal.print_error(u"warning: " + path +
                       u" holds every secret of the wallet in the clear; it is created readable "
                       u"by you alone. Delete it once it has served.\n");
  const exchange::ExchangeReport report = exchange::run_export(db, path);
  if (report.is_error) throw CommandError(report.text, ExitCode::kFailure);
  terminal.print(report.text + u"\n");
}

void run_import(CommandContext& context, const ParsedArguments& arguments) {
  const std::u16string path = absolute_path(arguments.positionals().at(0));
  wallet::WalletDB& db = context.open_wallet();
  const exchange::ImportOutcome outcome = exchange::run_import(db, path);
  // Records imported before an error stay, as they do in the application.
  db.save();
  // The save has already happened, so an error report still ends with kFailure after the partial
  // import is kept.
  if (outcome.report.is_error) throw CommandError(outcome.report.text, ExitCode::kFailure);
  context.terminal().print(outcome.report.text + u"\n");
}

}  // namespace tovr::cli
