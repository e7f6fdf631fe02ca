/*
 * Runs the operator commands of tovrin-service. keygen writes a signing key and prints its public
 * half, and publish hands an installer to publish_update. adduser, passwd and deluser fill
 * Settings from the arguments, open the SQLite store in its data directory and call Accounts.
 * publish first takes its own options out of the argument list, and only then hands the rest to
 * parse_command_line. Failures are caught in run_admin_command: settings errors print the usage
 * and give 2, and the other caught errors print their text and give 1.
 */
#include "server/admin.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "core/text.h"
#include "server/accounts.h"
#include "server/api_error.h"
#include "server/settings.h"
#include "server/sqlite_store.h"
#include "server/updates.h"

namespace tovr::server {

namespace {

/// One line of standard input without its line end; with a terminal, asked for without echo.
std::string read_password(const std::string& prompt) {
  // The prompt and the echo change happen only on a terminal, so a password piped in is read as
  // one plain line.
  bool terminal = ::isatty(STDIN_FILENO) == 1;
  termios saved{};
  if (terminal) {
    std::fprintf(stderr, "%s", prompt.c_str());
    std::fflush(stderr);
    ::tcgetattr(STDIN_FILENO, &saved);
    termios quiet = saved;
    // Only ECHO is cleared; canonical mode stays, so getline still returns once the line is ended.
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  std::string line;
  std::getline(std::cin, line);
  if (terminal) {
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    // Echo was off, so the user's Enter was not shown; this ends the prompt line.
    std::fprintf(stderr, "\n");
  }
  // A password from a file with CRLF line ends would otherwise keep its carriage return.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

/// Takes "--name VALUE" or "--name=VALUE" out of args; empty when absent.
std::string take_option(std::vector<std::string>& args, const std::string& name) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    // "--name" as the last argument has no value and is not taken.
    if (args[i] == "--" + name && i + 1 < args.size()) {
      std::string value = args[i + 1];
      // Both the option and its value go, so that what is left holds only what parse_command_line
      // should see.
      args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
      return value;
    }
    if (args[i].rfind("--" + name + "=", 0) == 0) {
      // Skips "--", the name and "="; for example "--version=1.2.3" with name "version" starts at
      // 2+7+1 = 10 and gives "1.2.3".
      std::string value = args[i].substr(name.size() + 3);
      args.erase(args.begin() + static_cast<long>(i));
      return value;
    }
  }
  return {};
}

int usage_error(const std::string& text) {
  std::fprintf(stderr, "tovrin-service: %s\n\n%s", text.c_str(), admin_usage().c_str());
  return 2;
}

int account_command(const std::string& name, const std::vector<std::string>& args) {
  Settings settings;
  std::vector<std::string> positional = parse_command_line(settings, args);
  // The single positional argument is the account's e-mail address.
  if (positional.size() != 1) return usage_error(name + " needs exactly one e-mail address");
  const std::u16string email = from_system_utf8(positional[0]);
  SqliteStore store(settings.data_dir);
  // store and settings are declared before accounts, so they outlive it as Accounts requires.
  Accounts accounts(store, settings);
  // deluser is handled before read_password, so it never asks for a password.
  if (name == "deluser") {
    accounts.delete_user(email);
    std::printf("deleted %s\n", positional[0].c_str());
    return 0;
  }
  std::u16string password = from_system_utf8(read_password("Password for " + positional[0] + ": "));
  if (name == "adduser") {
    std::int64_t id = accounts.add_user(email, password);
    std::printf("added %s as account %lld\n", to_system_utf8(ascii_lower(email)).c_str(),
                static_cast<long long>(id));
  } else {
    accounts.change_password(email, password);
    std::printf("changed the password of %s; its sessions have ended\n",
                to_system_utf8(ascii_lower(email)).c_str());
  }
  return 0;
}

}  // namespace

bool is_admin_command(const std::string& name) {
  return name == "adduser" || name == "passwd" || name == "deluser" || name == "keygen" ||
         name == "publish";
}

std::string admin_usage() {
  return "usage:\n"
         "  tovrin-service adduser [--data-dir DIR] [--config FILE] EMAIL   (password on stdin)\n"
         "  tovrin-service passwd  [--data-dir DIR] [--config FILE] EMAIL   (password on stdin)\n"
         "  tovrin-service deluser [--data-dir DIR] [--config FILE] EMAIL\n"
         "  tovrin-service keygen KEY_FILE\n"
         "  tovrin-service publish --update-dir DIR --signing-key KEY_FILE --version A.B.C "
         "[--app-key KEY] [--config FILE] INSTALLER\n";
}

int run_admin_command(const std::string& name, const std::vector<std::string>& arguments) {
  std::vector<std::string> args = arguments;
  try {
    if (name == "keygen") {
      // An argument starting with "--" is refused, so an option is never taken as the key file's
      // name.
      if (args.size() != 1 || args[0].rfind("--", 0) == 0)
        return usage_error("keygen needs the file for the new private key");
      std::string public_key = create_signing_key(args[0]);
      std::fprintf(stderr, "private key written to %s (keep it off the service)\n",
                   args[0].c_str());
      // The public key goes alone to standard output and the notice to standard error, so the key
      // can be captured with a redirect.
      std::printf("%s\n", public_key.c_str());
      return 0;
    }
    if (name == "publish") {
      // These two options are removed before parse_command_line runs.
      std::string key = take_option(args, "signing-key");
      std::string version = take_option(args, "version");
      Settings settings;
      std::vector<std::string> positional = parse_command_line(settings, args);
      if (key.empty() || version.empty() || settings.update_dir.empty() || positional.size() != 1)
        return usage_error("publish needs --update-dir, --signing-key, --version and a file");
      UpdateInfo info =
          publish_update(settings.update_dir, key, settings.app_key, version, positional[0]);
      std::printf("published %s as version %s (sha256 %s)\n", info.file.c_str(),
                  info.version.c_str(), info.sha256.c_str());
      return 0;
    }
    // keygen and publish have returned by now, so only account commands get here.
    return account_command(name, args);
  } catch (const SettingsError& e) {
    return usage_error(e.what());
  } catch (const UpdateError& e) {
    std::fprintf(stderr, "tovrin-service %s: %s\n", name.c_str(), e.what());
  } catch (const ApiError& e) {
    std::fprintf(stderr, "tovrin-service %s: %s (%s)\n", name.c_str(),
                 to_system_utf8(e.message()).c_str(), to_system_utf8(e.code()).c_str());
  } catch (const Exception& e) {
    std::fprintf(stderr, "tovrin-service %s: %s\n", name.c_str(), e.full_text_utf8().c_str());
  }
  // Reached only after a caught failure.
  return 1;
}

}  // namespace tovr::server
