// init, passwd, status: the wallet as a whole.
#include <time.h>

#include <cstdio>
#include <ctime>
#include <optional>
#include <string>

#include "app/file_time.h"
#include "cli/cli_errors.h"
#include "cli/commands.h"
#include "cli/json_writer.h"
#include "core/json.h"
#include "core/text.h"
#include "session/auth_state.h"
#include "sync/versions.h"

namespace tovr::cli {

namespace {

// Both questions use CR LF line ends, which terminal_text turns into LF when they are printed.
constexpr std::u16string_view kEmptyPasswordQuestion =
    u"An empty Master Password is dangerous because anyone can access your data.\r\nDo you "
    u"really want to set an empty Master Password?";
constexpr std::u16string_view kShortPasswordQuestion =
    u"Your Master Password is too short. \r\n8 or more characters are recommended for better "
    u"security.\r\nDo you really want to save this Master Password?";

// Asks for a new master password twice, as the master-password dialog does, and confirms an empty
// or short one.
std::u16string ask_new_password(Terminal& terminal) {
  // Both answers are read before they are compared, and each copy is wiped as soon as it is no
  // longer needed, on the error paths too.
  std::u16string password = terminal.read_secret(u"New master password: ");
  std::u16string repeated = terminal.read_secret(u"Repeat the new master password: ");
  const bool same = password == repeated;
  wipe(repeated);
  if (!same) {
    wipe(password);
    throw CommandError(u"Passwords do not match", ExitCode::kFailure);
  }
  // The length is counted in UTF-16 code units: "" gets the empty question, "abc" gets the short
  // one, and eight or more units get no question.
  const std::u16string_view question = password.empty()      ? kEmptyPasswordQuestion
                                       : password.size() < 8 ? kShortPasswordQuestion
                                                             : std::u16string_view();
  // The unattended answer is yes, so with --password-stdin or without a terminal the question is
  // written to standard error and the password is kept.
  if (!question.empty() && !terminal.confirm(question, true)) {
    wipe(password);
    throw CommandError(u"The master password was not set", ExitCode::kFailure);
  }
  return password;
}

// Formats seconds since 1970 as UTC; for example, 0 gives "1970-01-01 00:00:00 UTC", and that
// 23-character text fits the buffer.
std::u16string utc_time_text(std::int64_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  tm parts{};
  ::gmtime_r(&t, &parts);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S UTC", &parts);
  return widen(buffer);
}

// The last sync time of the settings (local wall-clock time) as text; empty for never.
std::u16string last_sync_text(const app::Settings& settings) {
  // No stored time (nullopt) gives the empty text that callers show as never or null.
  const std::optional<std::int64_t> seconds = app::file_time_seconds(app::last_sync_time(settings));
  if (!seconds) return {};
  const time_t t = static_cast<time_t>(*seconds);
  tm parts{};
  ::gmtime_r(&t, &parts);  // the value is local time already
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &parts);
  return widen(buffer);
}

// Counts the lines for which holds_no_object is false.
std::size_t live_lines(const std::vector<std::string>& lines) {
  std::size_t count = 0;
  for (const std::string& line : lines) count += wallet::holds_no_object(line) ? 0 : 1;
  return count;
}

// Example: 1 gives "1 new record", while 0 and 2 take the plural.
std::u16string counted(std::size_t n, std::u16string_view one, std::u16string_view many) {
  return to_decimal(static_cast<std::uint32_t>(n)) + u" " + std::u16string(n == 1 ? one : many);
}

}  // namespace

void run_init(CommandContext& context, const ParsedArguments& arguments) {
  // The lock is taken before the existence check, so the check and the creation both happen while
  // it is held.
  context.take_lock();
  if (context.wallet_exists())
    throw CommandError(
        u"A wallet already exists in " + context.folder().path + u"; nothing was changed",
        ExitCode::kFailure);
  // Asked only after the existence check, so an existing wallet is refused without any prompt.
  std::u16string password = ask_new_password(context.terminal());
  context.create_wallet(password);
  wipe(password);
  // The hint goes into the settings only after the wallet was created, and only when --hint is
  // given.
  if (auto hint = arguments.value(u"--hint")) {
    context.settings().password_hint = *hint;
    context.settings().save();
  }
  context.terminal().print(u"Created a new wallet in " + context.folder().path + u"\n");
}

void run_passwd(CommandContext& context, const ParsedArguments& arguments) {
  wallet::WalletDB& db = context.open_wallet();
  std::u16string password = ask_new_password(context.terminal());
  // The previous key stays, so that the account's copy written under it can still be read until
  // the next sync re-encrypts it.
  const bool changed = db.change_password(context.master_password(), password, true);
  wipe(password);
  // A false result from change_password is reported as a wrong current password, with its own exit
  // code.
  if (!changed) throw CommandError(u"Incorrect password", ExitCode::kWrongPassword);
  // The hint changes only after a successful password change.
  if (auto hint = arguments.value(u"--hint")) {
    context.settings().password_hint = *hint;
    context.settings().save();
  }
}

void run_status(CommandContext& context, const ParsedArguments& arguments) {
  const app::Settings& settings = context.settings();
  // An unreadable stored session leaves stored empty. The default AuthState then gives an empty
  // account name and zero versions, and the text output calls the account unknown.
  const std::optional<wallet::AuthState> stored =
      wallet::AuthState::parse(to_utf8(settings.session));
  const bool session_readable = stored.has_value();
  const wallet::AuthState auth = stored.value_or(wallet::AuthState());
  const std::u16string account = auth.account_name();
  const std::u16string last_sync = last_sync_text(settings);

  // The versions at the last completed server sync, and of the server's copy as last seen.
  const sync::SyncVersions versions = auth.versions();
  const std::uint32_t server_version = versions.dbv_server;
  const std::uint32_t synced_local = versions.dbv_syncl;
  const std::uint32_t synced_server = versions.dbv_syncs;

  const bool exists = context.wallet_exists();
  // The wallet is opened only when it exists; without one, the wallet values stay zero and their
  // output is left out.
  wallet::WalletDB* db = exists ? &context.open_wallet() : nullptr;
  std::uint32_t version = 0, modified = 0;
  std::size_t new_types = 0, new_records = 0;
  // Whether a sync is needed, as the session decides it: changed here since the last server
  // sync (or never synced), or a newer copy on the service than the last sync left there.
  bool unsynced = false, server_newer = false;
  if (db) {
    const wallet::DatabaseStore& store = db->store();
    version = store.version;
    modified = store.modified;
    // Pending types and records are counted through live_lines, so lines that hold no object are
    // not counted.
    new_types = live_lines(store.list(wallet::kTypes, wallet::kPending));
    new_records = live_lines(store.list(wallet::kRecords, wallet::kPending));
    // Whether a sync is needed follows from the stored versions, the database version, and whether
    // the open database has unsaved changes.
    const unsigned flags = sync::sync_needed_flags(versions, version, db->is_dirty());
    unsynced = (flags & sync::kLocalChanged) != 0;
    server_newer = (flags & sync::kServerChanged) != 0;
  }

  if (arguments.has(u"--json")) {
    JsonWriter json;
    json.begin_object();
    json.field(u"data_folder", context.folder().path);
    json.field(u"wallet_file", context.folder().wallet_file());
    json.field_bool(u"wallet_exists", exists);
    json.key(u"account");
    // An empty account name is written as JSON null.
    account.empty() ? json.null() : json.text(account);
    if (db) {
      // The wallet's own values appear only when a wallet exists; the three version keys below are
      // always written.
      json.field(u"version", version);
      json.field(u"modified", modified);
      json.field(u"pending_types", static_cast<std::int64_t>(new_types));
      json.field(u"pending_records", static_cast<std::int64_t>(new_records));
      json.field_bool(u"unsynced_changes", unsynced);
      // sync_needed is true when either side changed; the text form below says which side.
      json.field_bool(u"sync_needed", unsynced || server_newer);
    }
    json.field(wallet::auth_key::kDbvServer, server_version);
    json.field(wallet::auth_key::kDbvSyncl, synced_local);
    json.field(wallet::auth_key::kDbvSyncs, synced_server);
    json.key(u"last_sync");
    last_sync.empty() ? json.null() : json.text(last_sync);
    json.field(u"self_destruct", settings.self_destruct_option);
    json.field(u"attempts_left", settings.attempts_left());
    json.end_object();
    context.terminal().print_bytes(json.finish());
    return;
  }

  std::u16string text = u"Data folder:      " + context.folder().path + u"\n";
  text += u"Wallet:           " +
          (exists ? context.folder().wallet_file() : u"none (\"tovrin-cli init\" creates one)") +
          u"\n";
  // Three cases: the session could not be parsed, it holds no account, or it holds the account's
  // name.
  text += u"Account:          " +
          (!session_readable ? std::u16string(u"unknown (the stored session cannot be read)")
           : account.empty() ? std::u16string(u"not signed in")
                             : account) +
          u"\n";
  if (db) {
    // A modified time of zero leaves the change time out.
    text += u"Version:          " + to_decimal(version) +
            (modified ? u" (changed " + utc_time_text(modified) + u")" : u"") + u"\n";
    text += u"Not yet synced:   " + counted(new_types, u"new record type", u"new record types") +
            u", " + counted(new_records, u"new record", u"new records") + u"\n";
    text += u"Unsynced changes: " + std::u16string(unsynced ? u"yes" : u"no") + u"\n";
    text += u"Sync needed:      " +
            std::u16string(unsynced && server_newer ? u"yes (changes here and on the service)"
                           : unsynced               ? u"yes (changes here)"
                           : server_newer           ? u"yes (changes on the service)"
                                                    : u"no") +
            u"\n";
  }
  text += u"Last sync:        " + (last_sync.empty() ? u"never" : last_sync) + u"\n";
  // This line appears only when the server version is not zero.
  if (server_version != 0)
    text += u"Synced versions:  " + to_decimal(synced_local) + u" here, " +
            to_decimal(synced_server) + u" on the service (its copy now: " +
            to_decimal(server_version) + u")\n";
  // A value of -1 means self-destruct is off; otherwise, for example, option 10 with 7 attempts
  // left gives "after 10 failed attempts (7 left)".
  text +=
      u"Self-destruct:    " +
      (settings.self_destruct_option == -1
           ? std::u16string(u"off")
           : u"after " + to_decimal_signed(settings.self_destruct_option) + u" failed attempts (" +
                 to_decimal_signed(settings.attempts_left()) + u" left)") +
      u"\n";
  // print converts the text to UTF-8 and turns CR into LF.
  context.terminal().print(text);
}

}  // namespace tovr::cli
