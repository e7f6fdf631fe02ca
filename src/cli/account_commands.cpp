// signup, signin, signoff, sync: the wallet's account on the service, through the session.
#include <string>

#include "app/file_time.h"
#include "app/sign_up_rules.h"
#include "cli/cli_errors.h"
#include "cli/commands.h"
#include "cli/terminal_session.h"
#include "core/clock.h"
#include "core/text.h"

namespace tovr::cli {

namespace {

constexpr std::u16string_view kPairingHint =
    u"Sync with Other Device: Be sure to start the same 'Sync with Other Device' function on the "
    u"other device for successful pairing.";

// The wallet opened (the lock first, then the master password) with a started session on it.
struct OpenAccount {
  // Members are initialized in declaration order, so the wallet is opened, and a wrong password
  // throws, before the session is built; the session is attached to that database before it
  // starts.
  explicit OpenAccount(CommandContext& context)
      : wallet(opened(context)), session(context.settings(), context.terminal()) {
    session.attach_database(wallet);
    session.start();
  }

  // Static so it can run in the member initializer list, before the session member exists.
  static wallet::Ref<wallet::WalletDB> opened(CommandContext& context) {
    context.open_wallet();
    return context.database();
  }

  wallet::Ref<wallet::WalletDB> wallet;
  TerminalSession session;
};

// The name comes from the session's auth state, so read it only after the sign-in or sign-up task
// has ended.
std::u16string account_of(const TerminalSession& session) {
  return session.auth_state().account_name();
}

// Passes when no account is signed in, or when wanted names the current account under ASCII case
// folding. An empty wanted never matches, so signup refuses any signed-in account. Example: signed
// in as "Ann", signin "ann" passes, but signin with no address throws.
void refuse_when_signed_in(const TerminalSession& session, std::u16string_view wanted) {
  if (!session.signed_in()) return;
  const std::u16string current = account_of(session);
  if (!wanted.empty() && ascii_lower(wanted) == ascii_lower(current)) return;
  throw CommandError(
      u"This wallet is signed in to " + current + u"; sign off first (\"tovrin-cli signoff\")",
      ExitCode::kFailure);
}

}  // namespace

void run_signup(CommandContext& context, const ParsedArguments& arguments) {
  OpenAccount account(context);
  const auto& positionals = arguments.positionals();
  // Signing up here would only end in the account rule's refusal, after making the account.
  refuse_when_signed_in(account.session, {});
  Terminal& terminal = context.terminal();
  // An address given on the command line is used as given; only without one is it read from the
  // terminal.
  const std::u16string email =
      positionals.empty() ? terminal.read_text(u"E-mail address: ") : positionals[0];
  // A refused address is told before any password is asked.
  if (!app::email_address_accepted(email))
    throw CommandError(std::u16string(app::sign_up_problem_text(app::SignUpProblem::kInvalidEmail)),
                       ExitCode::kFailure);
  std::u16string password = terminal.read_secret(u"Account password: ");
  std::u16string repeated = terminal.read_secret(u"Repeat the account password: ");
  const app::SignUpProblem problem = app::check_sign_up_entries(email, password, repeated);
  // The repeated password is wiped once checked, and the password is wiped on the refusal path as
  // well as after start_signup has taken it.
  wipe(repeated);
  if (problem != app::SignUpProblem::kNone) {
    wipe(password);
    throw CommandError(std::u16string(app::sign_up_problem_text(problem)), ExitCode::kFailure);
  }
  account.session.start_signup(email, password);
  wipe(password);
  // Blocks until the sign-up task ends; a failed task is expected to throw from here, so the lines
  // below run only after success.
  account.session.wait_for_task(u"sign-up");
  const std::u16string user = account_of(account.session);
  // finish runs before the message is printed, so the printed line follows a finished session.
  account.session.finish();
  terminal.print(u"Created the account " + user + u" and signed in to it\n");
}

void run_signin(CommandContext& context, const ParsedArguments& arguments) {
  OpenAccount account(context);
  const auto& positionals = arguments.positionals();
  const std::u16string email = positionals.empty() ? std::u16string() : positionals[0];
  refuse_when_signed_in(account.session, email);
  // Set even when empty, so that no address left from an earlier run is used.
  account.session.set_login_address(email);
  account.session.start_login();
  account.session.wait_for_task(u"sign-in");
  const std::u16string user = account_of(account.session);
  account.session.finish();
  context.terminal().print(u"Signed in to " + user + u"\n");
}

void run_signoff(CommandContext& context, const ParsedArguments& arguments) {
  OpenAccount account(context);
  if (!account.session.signed_in()) {
    account.session.finish();
    context.terminal().print(u"Not signed in\n");
    return;
  }
  const std::u16string user = account_of(account.session);
  // --drop-data is a flag; without it keep_data is true and sign_off gets true.
  const bool keep_data = !arguments.has(u"--drop-data");
  // The stored account goes first, so that nothing of it survives a failure below.
  context.settings().session.clear();
  account.session.sign_off(keep_data);
  account.session.finish();
  context.terminal().print(
      u"Signed off from " + user +
      (keep_data ? u"; the records stay in this wallet\n" : u"; the wallet was left as it is\n"));
}

void run_sync(CommandContext& context, const ParsedArguments& arguments) {
  OpenAccount account(context);
  const bool with_device = arguments.has(u"--device");
  if (with_device) context.terminal().print_error(std::u16string(kPairingHint) + u"\n");
  // true syncs with the account service, false with the other device, matching --device.
  account.session.start_sync(!with_device);
  account.session.wait_for_task(u"sync");
  // Read after the wait and before finish, so it is the version the sync left in the store.
  const std::uint32_t version = account.wallet->store().version;
  // Records the current UTC time in seconds as the last sync in the settings.
  app::record_last_sync(context.settings(), clock::utc_seconds());
  account.session.finish();  // saves what the sync changed
  // Saves the settings so the last-sync time recorded above is written to storage.
  context.settings().save();
  context.terminal().print(
      (with_device ? u"Synced with the other device" : u"Synced with the account service") +
      std::u16string(u" (wallet version ") + to_decimal(version) + u")\n");
}

}  // namespace tovr::cli
