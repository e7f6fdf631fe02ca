// tovrin-cli: the wallet on the command line, for scripts, servers without a desktop and quick
// look-ups. See usage_text() for the interface.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "app/data_folder.h"
#include "cli/cli_errors.h"
#include "cli/commands.h"
#include "cli/context.h"
#include "cli/terminal.h"
#include "cli/terminal_session.h"
#include "core/text.h"
#include "tovr_version.h"

namespace tovr::cli {
namespace {

// Builds the one-line usage that main prints under a usage error and that opens a command's help.
// A command with an empty synopsis gets no trailing space.
std::u16string synopsis(const Command& command) {
  return u"tovrin-cli [global options] " + std::u16string(command.name) +
         (command.synopsis.empty() ? u"" : u" " + std::u16string(command.synopsis));
}

// The general help text. It is printed to standard output for --help and for "help", and to
// standard error when no command is given. Each command name is resized to exactly 12 columns so
// that the summaries line up.
std::u16string usage_text() {
  std::u16string text =
      u"Usage: tovrin-cli [--data-dir DIR] [--password-stdin] COMMAND [ARGUMENTS]\n"
      u"\n"
      u"Tovrin Wallet on the command line.\n"
      u"\n"
      u"Global options:\n"
      u"  --data-dir DIR      the wallet's data folder (default: $TOVRIN_DATA_DIR, else\n"
      u"                      $XDG_DATA_HOME/Vandrel/TovrinWallet)\n"
      u"  --password-stdin    read every secret the command asks for (master password, new\n"
      u"                      password and its repetition, values asked with --ask, account\n"
      u"                      password) from standard input, one line each, in the order\n"
      u"                      asked; otherwise they are asked on the terminal without echo.\n"
      u"                      Secrets are never taken from the command line or the\n"
      u"                      environment.\n"
      u"  --help, --version\n"
      u"\n"
      u"Commands:\n";
  for (const Command& command : command_table()) {
    std::u16string name(command.name);
    name.resize(12, u' ');
    text += u"  " + name + std::u16string(command.summary) + u"\n";
  }
  text +=
      u"\n"
      u"\"tovrin-cli COMMAND --help\" describes a command and its options.\n"
      u"\n"
      u"A RECORD is named by its name (exactly; when several records share it, name one by its\n"
      u"id) or by \"#ID\" with the id \"ls --json\" reports (ids of records added since the last\n"
      u"sync change at the next sync). A TYPE is named by its name or \"#ID\"; \"Unassigned\"\n"
      u"is no type. Field kinds: text, phone, url, email, address, number. Display styles:\n"
      u"normal, password (xx******), account (****xxxx), hidden (*****).\n"
      u"\n"
      u"Every command that reads or changes the wallet takes the wallet's lock first and asks\n"
      u"for the master password; failed attempts count toward the self-destruct setting\n"
      u"exactly as on the lock screen.\n"
      u"\n"
      u"--json writes one standard JSON document (UTF-8) to standard output. Text values are\n"
      u"exact: characters are UTF-8, control characters and UTF-16 surrogates without their\n"
      u"partner are \\u escapes. Ids are numbers (-1: no type).\n"
      u"\n"
      u"Text output is UTF-8 with LF line ends. Errors are written on one line to standard\n"
      u"error.\n"
      u"\n"
      u"Settings for config:\n" +
      config_keys_help() +
      u"\n"
      u"signup, signin and sync talk to the account service (config service-url, ca-file). The\n"
      u"account password is asked like the master password; with --password-stdin the\n"
      u"e-mail address (when neither given nor known) and the password come from standard\n"
      u"input too, one line each, in the order asked, again after a failed log-in. Progress\n"
      u"goes to standard error; Ctrl+C cancels a running sign-in or sync.\n"
      u"\n"
      u"Exit codes:\n"
      u"  0  success\n"
      u"  1  any other error (also a canceled sign-in or sync)\n"
      u"  2  usage error (bad command line, or no terminal to ask a secret on)\n"
      u"  3  wrong master password\n"
      u"  4  record, type or field not found, or a name several records share\n"
      u"  5  the wallet is open in another Tovrin Wallet process\n"
      u"  6  network or account service failure (also: no other device answered, or it failed)\n";
  return text;
}

// Help for one command: the usage line, the summary, then one line per option. The left column is
// padded to at least 28 characters and is always followed by two spaces. For example, "--set
// FIELD=VALUE" (17 characters) becomes 28 wide, while a 30-character option becomes 32.
std::u16string command_help(const Command& command) {
  std::u16string text =
      u"Usage: " + synopsis(command) + u"\n\n" + std::u16string(command.summary) + u"\n";
  if (!command.options.empty()) text += u"\nOptions:\n";
  for (const OptionSpec& option : command.options) {
    std::u16string left =
        std::u16string(option.name) +
        (option.value_name.empty() ? u"" : u" " + std::u16string(option.value_name));
    left.resize(std::max<std::size_t>(left.size() + 2, 28), u' ');
    text += u"  " + left + std::u16string(option.help) + u"\n";
  }
  return text;
}

// The command named by the first one or two words of arguments, and how many words it took.
std::optional<std::pair<const Command*, std::size_t>> find_command(
    const std::vector<std::u16string>& arguments, std::size_t at) {
  if (at >= arguments.size()) return std::nullopt;
  // Two-word names such as "ls types" are tried before one-word names, so "ls types" is not read
  // as "ls" with the positional "types".
  if (at + 1 < arguments.size()) {
    const std::u16string two = arguments[at] + u" " + arguments[at + 1];
    for (const Command& command : command_table())
      if (command.name == two) return std::pair{&command, std::size_t{2}};
  }
  for (const Command& command : command_table())
    if (command.name == arguments[at]) return std::pair{&command, std::size_t{1}};
  return std::nullopt;
}

// Makes an error message one line. CR and LF become spaces, then each run of spaces collapses to
// one, including runs that were already in the message. For example, "a\r\n b" becomes "a", three
// spaces, "b", and then "a b".
std::u16string one_line(std::u16string text) {
  for (char16_t& c : text)
    if (c == u'\r' || c == u'\n') c = u' ';
  std::u16string out;
  for (char16_t c : text)
    if (!(c == u' ' && !out.empty() && out.back() == u' ')) out.push_back(c);
  return out;
}

// Parses the global options before the command, picks the command, answers help requests, checks
// the command's arguments and runs it. It returns only 0 or the usage code; every other outcome
// reaches main as an exception.
int run(const std::vector<std::u16string>& arguments) {
  Terminal output(false);
  std::u16string data_dir;
  bool secrets_from_stdin = false;
  std::size_t at = 0;
  // Global options end at the first argument not starting with "-". A "--data-dir" given as the
  // last argument has no value, so it falls through to the unknown-option error.
  for (; at < arguments.size() && arguments[at].starts_with(u"-"); ++at) {
    const std::u16string& option = arguments[at];
    if (option == u"--help" || option == u"-h") {
      output.print(usage_text());
      return 0;
    }
    if (option == u"--version") {
      output.print(u"tovrin-cli " + widen(kVersionText) + u"\n");
      return 0;
    }
    if (option == u"--password-stdin") {
      secrets_from_stdin = true;
    } else if (option == u"--data-dir" && at + 1 < arguments.size()) {
      data_dir = arguments[++at];
    } else if (option.starts_with(u"--data-dir=")) {
      // The 11 characters of "--data-dir=" are skipped, so "--data-dir=/tmp/w" gives "/tmp/w".
      data_dir = option.substr(11);
    } else {
      throw UsageError(u"Unknown global option: " + option);
    }
  }
  if (at == arguments.size()) {
    output.print_error(usage_text());
    return static_cast<int>(ExitCode::kUsage);
  }
  // "help" alone, or followed by a name that is no command, prints the general usage. "help ls
  // types" prints that command's help. Both exit with 0.
  if (arguments[at] == u"help") {
    auto named = find_command(arguments, at + 1);
    output.print(named ? command_help(*named->first) : usage_text());
    return 0;
  }
  auto named = find_command(arguments, at);
  if (!named) throw UsageError(u"Unknown command: " + arguments[at]);
  const Command& command = *named->first;
  const std::vector<std::u16string> rest(arguments.begin() + static_cast<long>(at + named->second),
                                         arguments.end());
  // A "--help" before any "--" wins over every other argument, even malformed ones, because it is
  // checked before parsing. After "--", it is left to the parser.
  for (const std::u16string& argument : rest) {
    if (argument == u"--") break;
    if (argument == u"--help") {
      output.print(command_help(command));
      return 0;
    }
  }
  ParsedArguments parsed;
  // Parse errors and a missing positional are rethrown with the command's synopsis, so main prints
  // a "Usage:" line under the message.
  try {
    parsed = parse_arguments(rest, command.options, command.max_positionals);
    if (parsed.positionals().size() < command.min_positionals)
      throw UsageError(u"Missing argument");
  } catch (const UsageError& e) {
    throw UsageError(e.message(), synopsis(command));
  }

  // This second terminal, the one that honours --password-stdin, is made only once the command
  // line is known to be valid. Plain output above used a terminal without it.
  Terminal terminal(secrets_from_stdin);
  CommandContext context(app::locate_data_folder(data_dir), terminal);
  try {
    command.run(context, parsed);
  } catch (const UsageError& e) {
    if (!e.usage().empty()) throw;
    throw UsageError(e.message(), synopsis(command));
  }
  return 0;
}

}  // namespace
}  // namespace tovr::cli

// Converts the arguments from the system's UTF-8 and runs them. Each exception is turned into one
// line on standard error and an exit code. The handlers are tried in the order written, so a
// UsageError always ends with the usage code.
int main(int argc, char** argv) {
  using namespace tovr;
  using namespace tovr::cli;
  std::vector<std::u16string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(from_system_utf8(argv[i]));
  Terminal terminal(false);
  int code = 0;
  try {
    code = run(arguments);
  } catch (const UsageError& e) {
    terminal.print_error(one_line(e.full_text()) + u"\n");
    if (!e.usage().empty()) terminal.print_error(u"Usage: " + e.usage() + u"\n");
    code = static_cast<int>(ExitCode::kUsage);
  } catch (const CommandError& e) {
    terminal.print_error(one_line(e.full_text()) + u"\n");
    // The notice of a CommandError goes on a line of its own and is not joined into one line.
    if (!e.notice().empty()) terminal.print_error(e.notice() + u"\n");
    code = static_cast<int>(e.exit_code());
  } catch (const Exception& e) {
    terminal.print_error(one_line(e.full_text()) + u"\n");
    code = static_cast<int>(exit_code_for(e));
  } catch (const std::exception& e) {
    // A standard library exception is wrapped in StdError to get the same text form as the others.
    // It exits with the general failure code.
    terminal.print_error(one_line(StdError(e).full_text()) + u"\n");
    code = static_cast<int>(ExitCode::kFailure);
  }
  // A sign-off or an erase (also one that failed unlocks caused) may still be telling the
  // service to end the session.
  const bool requests_ended = wait_for_session_end_requests();
  // A failed flush or a stream error on standard output, such as a closed pipe or a full disk,
  // turns a success into the failure code, so a script does not take cut-off output as complete.
  // An earlier error code is kept.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    if (code == 0) code = static_cast<int>(ExitCode::kFailure);
  }
  // One still running uses the network and TLS libraries, whose exit handlers must not run under
  // it: the process leaves without them.
  if (!requests_ended) {
    // std::_Exit runs no atexit handlers or static destructors and does not flush streams, so
    // every C stream is flushed by hand first.
    std::fflush(nullptr);
    std::_Exit(code);
  }
  return code;
}
