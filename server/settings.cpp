/*
 * Parses and checks the service's settings, all driven by one table that maps each option name to
 * a member of Settings, its help text and, for numbers, an inclusive range. apply_setting looks a
 * name up in the table and converts the text according to the member's type. load_config_file and
 * parse_command_line both feed name/value pairs into apply_setting, and the command line reads its
 * configuration files before any other option so that later options overwrite them.
 * validate_for_serving then checks combinations that no single setting can check alone, and
 * settings_help prints the same table with the defaults of a fresh Settings.
 */
#include "server/settings.h"

#include <arpa/inet.h>

#include <charconv>
#include <fstream>
#include <limits>
#include <variant>

#include "core/text.h"
#include "protocol/defaults.h"

namespace tovr::server {

// The client id, secret and application key start from the protocol's built-in defaults, converted
// to system UTF-8; every other member keeps its in-class initializer.
Settings::Settings()
    : client_id(to_system_utf8(protocol::defaults::kClientId)),
      client_secret(to_system_utf8(protocol::defaults::kClientSecret)),
      app_key(to_system_utf8(protocol::defaults::kApplicationKey)) {}

namespace {

using Member = std::variant<std::string Settings::*, bool Settings::*, int Settings::*,
                            std::size_t Settings::*, std::uint32_t Settings::*>;

// One row of the settings table: the option name without dashes (also the configuration-file key),
// a pointer to the Settings member it sets, and its help text.
struct Entry {
  std::string_view name;
  Member member;
  std::string_view help;
  // Bounds are inclusive and stay 0 for strings and flags; each numeric row of kTable gives its
  // own range, which parse_number enforces.
  long long min = 0;  // numbers only
  long long max = 0;
};

// Upper bound for int settings without a smaller natural cap, so the value still fits the int
// member after the cast in apply_setting.
constexpr long long kIntMax = std::numeric_limits<int>::max();

// The order of rows is the order of --help; a row's member type alone decides how its value is
// parsed.
const Entry kTable[] = {
    {"listen", &Settings::listen, "ADDR:PORT to listen on (port 0: any free port)"},
    {"data-dir", &Settings::data_dir, "folder of the service's database"},
    {"cert", &Settings::cert, "PEM certificate file (with --key: HTTPS)"},
    {"key", &Settings::key, "PEM private key file of the certificate"},
    {"plain-http", &Settings::plain_http, "serve plain HTTP even away from loopback"},
    {"public-url", &Settings::public_url, "base URL of installer links (default: from Host)"},
    {"threads", &Settings::threads, "worker threads of requests (storage, waiting for hashes)", 4,
     4096},
    {"io-threads", &Settings::io_threads, "network threads (accept, TLS, read, write)", 1, 64},
    {"max-connections", &Settings::max_connections, "connections open at once", 8, 1000000},
    {"head-timeout", &Settings::head_timeout, "seconds for a request's line and headers", 1, 600},
    {"body-timeout", &Settings::body_timeout, "seconds for a request's body", 1, 3600},
    {"idle-timeout", &Settings::idle_timeout, "seconds a keep-alive connection may idle", 1, 3600},
    {"client-id", &Settings::client_id, "client id accepted in log-ins"},
    {"client-secret", &Settings::client_secret, "client secret shared with the wallet"},
    {"app-key", &Settings::app_key, "application key of the update check"},
    {"update-dir", &Settings::update_dir, "folder of published updates"},
    {"token-lifetime", &Settings::token_lifetime, "seconds a token stays valid", 10, kIntMax},
    {"session-idle", &Settings::session_idle, "seconds an unused session stays valid", 60, kIntMax},
    {"request-skew", &Settings::request_skew, "allowed seconds between reqtime and now", 10, 86400},
    {"max-wait", &Settings::max_wait, "cap of pairing and relay waits, seconds", 1, 600},
    {"sync-idle", &Settings::sync_idle, "seconds after which an untouched sync is dropped", 10,
     kIntMax},
    {"max-body", &Settings::max_body, "largest request body, bytes", 4096, 1ll << 30},
    {"max-copy", &Settings::max_copy, "largest database copy, bytes", 4096, 1ll << 31},
    {"max-syncs", &Settings::max_syncs, "open syncs per account", 1, 1024},
    {"relay-queue", &Settings::relay_queue, "waiting relay messages per direction", 1, 4096},
    {"max-sessions", &Settings::max_sessions, "sessions kept per account", 1, 100000},
    {"max-waits", &Settings::max_waits, "pairing and relay waits at once, all accounts", 1,
     1000000},
    {"max-waits-account", &Settings::max_waits_account, "pairing and relay waits per account", 1,
     4096},
    {"max-upload-bytes", &Settings::max_upload_bytes, "unfinished uploads of all syncs, bytes",
     1 << 20, 1ll << 40},
    {"max-relay-bytes", &Settings::max_relay_bytes, "waiting relay messages of all syncs, bytes",
     1 << 20, 1ll << 40},
    {"spool-dir", &Settings::spool_dir, "folder of large uploads (default: $TMPDIR or /tmp)"},
    {"signup", &Settings::signup, "open or closed: whether anyone may sign up"},
    {"signup-per-address", &Settings::signup_per_address,
     "sign-ups per client address and window (loopback: no limit)", 1, 1000000},
    {"signup-window", &Settings::signup_window, "seconds of the sign-up window", 1, 86400 * 30},
    {"login-failures-account", &Settings::login_failures_account,
     "failed log-ins per account and window", 1, 100000},
    {"login-failures-address", &Settings::login_failures_address,
     "failed log-ins per address and window", 1, 1000000},
    {"login-window", &Settings::login_window, "seconds of the log-in throttling window", 1,
     86400 * 7},
    {"argon2-memory-kib", &Settings::argon2_memory_kib, "Argon2id memory of new hashes, KiB", 1024,
     4 << 20},
    {"argon2-iterations", &Settings::argon2_iterations, "Argon2id passes of new hashes", 1, 64},
};

// Linear search by exact, case-sensitive name; nullptr means the name is unknown, which callers
// turn into a SettingsError.
const Entry* find_entry(std::string_view name) {
  for (const Entry& e : kTable)
    if (e.name == name) return &e;
  return nullptr;
}

// Matching ignores ASCII case, so "YES" and "Off" are accepted, but the error message quotes the
// value as given.
bool parse_flag(std::string_view name, std::string_view value) {
  std::string v;
  for (char c : value) v.push_back(ascii_lower(c));
  if (v == "true" || v == "yes" || v == "1" || v == "on") return true;
  if (v == "false" || v == "no" || v == "0" || v == "off") return false;
  throw SettingsError("--" + std::string(name) + ": expected true or false, got '" +
                      std::string(value) + "'");
}

// from_chars accepts no leading '+' or spaces, and the whole text must be consumed, so "10s" or an
// empty value fails. A value that overflows long long fails through ec, and a negative one falls
// below every minimum in the table, which is at least 1. For example, "--threads 2" fails because
// its minimum is 4.
long long parse_number(const Entry& e, std::string_view value) {
  long long n = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (ec != std::errc() || end != value.data() + value.size() || n < e.min || n > e.max)
    throw SettingsError("--" + std::string(e.name) + ": expected a number from " +
                        std::to_string(e.min) + " to " + std::to_string(e.max) + ", got '" +
                        std::string(value) + "'");
  return n;
}

// Flags are the only settings that may stand alone on the command line and the only ones whose
// default --help leaves out.
bool is_flag(const Entry& e) { return std::holds_alternative<bool Settings::*>(e.member); }

// Leading spaces and tabs go; at the end a carriage return also goes, so files with CRLF line ends
// parse like LF ones.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

}  // namespace

// The lambda is instantiated once per member-pointer type of the variant, and the if constexpr
// chain chooses the parser: strings are taken verbatim, even when empty; bools go through
// parse_flag; all other types go through parse_number.
void apply_setting(Settings& settings, std::string_view name, std::string_view value) {
  const Entry* e = find_entry(name);
  if (!e) throw SettingsError("unknown setting '" + std::string(name) + "'");
  std::visit(
      [&](auto member) {
        using T = std::remove_reference_t<decltype(settings.*member)>;
        if constexpr (std::is_same_v<T, std::string>) {
          // "signup" is the one string setting with a closed set of values, and the check is
          // case-sensitive.
          if (name == "signup" && value != "open" && value != "closed")
            throw SettingsError("--signup: expected open or closed, got '" + std::string(value) +
                                "'");
          settings.*member = std::string(value);
        } else if constexpr (std::is_same_v<T, bool>) {
          settings.*member = parse_flag(name, value);
        } else {
          // The cast cannot lose value, since parse_number has already confined n to the row's
          // range and each range fits its member type.
          settings.*member = static_cast<T>(parse_number(*e, value));
        }
      },
      e->member);
}

// Errors from apply_setting are rethrown with "path:line: " in front, so a bad value on the third
// line of a file reads "file:3: --threads: expected ...".
void load_config_file(Settings& settings, const std::string& path) {
  std::ifstream in(path);
  if (!in) throw SettingsError("cannot read the configuration file " + path);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    std::string_view text = trim(line);
    // Only a '#' that starts a trimmed line begins a comment; a '#' after a value is part of that
    // value.
    if (text.empty() || text.front() == '#') continue;
    // The split is at the first '=', so a value may itself contain '='; the name and the value are
    // trimmed separately.
    std::size_t eq = text.find('=');
    if (eq == std::string_view::npos)
      throw SettingsError(path + ":" + std::to_string(number) + ": expected 'name = value'");
    try {
      apply_setting(settings, trim(text.substr(0, eq)), trim(text.substr(eq + 1)));
    } catch (const SettingsError& error) {
      throw SettingsError(path + ":" + std::to_string(number) + ": " + error.what());
    }
  }
}

// Both passes walk the same args: the first applies every --config file in the order given, and
// the second applies all other options in order, so a repeated option's last value wins.
std::vector<std::string> parse_command_line(Settings& settings,
                                            const std::vector<std::string>& args) {
  // The configuration file first, so that every other option overrides it.
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--config") {
      if (i + 1 >= args.size()) throw SettingsError("--config: a file name is needed");
      load_config_file(settings, args[i + 1]);
    } else if (args[i].rfind("--config=", 0) == 0) {
      load_config_file(settings, args[i].substr(9));
    }
  }
  // Positional arguments are collected in their original order, without any option values that
  // were consumed.
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Anything shorter than three characters or not starting with "--" is positional, including a
    // bare "--" and single-dash arguments.
    if (arg.size() < 3 || arg.compare(0, 2, "--") != 0) {
      positional.push_back(arg);
      continue;
    }
    std::string name = arg.substr(2);
    std::string value;
    bool has_value = false;
    if (std::size_t eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      has_value = true;
    }
    // The file was already read in the first pass; here only its argument is skipped, and only in
    // the separate "--config FILE" form.
    if (name == "config") {
      if (!has_value) ++i;
      continue;
    }
    const Entry* e = find_entry(name);
    if (!e) throw SettingsError("unknown option --" + name);
    // A flag given without "=" becomes "true" and never takes the next argument, so in
    // "--plain-http false" the word "false" ends up positional. A non-flag option without "="
    // takes the following argument as its value.
    if (!has_value) {
      if (is_flag(*e)) {
        value = "true";
      } else {
        if (i + 1 >= args.size()) throw SettingsError("--" + name + ": a value is needed");
        value = args[++i];
      }
    }
    apply_setting(settings, name, value);
  }
  return positional;
}

// The host is not checked here; a bad address surfaces only when the listener binds to it.
ListenAddress parse_listen(std::string_view listen) {
  // The last colon separates the port, so "[::1]:8443" splits into "[::1]" and "8443"; a leading
  // colon, meaning an empty host, is refused.
  std::size_t colon = listen.rfind(':');
  if (colon == std::string_view::npos || colon == 0)
    throw SettingsError("--listen: expected ADDR:PORT, got '" + std::string(listen) + "'");
  ListenAddress a;
  a.host = std::string(listen.substr(0, colon));
  if (a.host.size() >= 2 && a.host.front() == '[' && a.host.back() == ']')
    a.host = a.host.substr(1, a.host.size() - 2);
  std::string_view port = listen.substr(colon + 1);
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), a.port);
  // Port 0 passes the range check and lets the system pick a free port.
  if (ec != std::errc() || end != port.data() + port.size() || a.port < 0 || a.port > 65535)
    throw SettingsError("--listen: bad port in '" + std::string(listen) + "'");
  return a;
}

// Only literal addresses and the exact name "localhost" are recognised; other host names are never
// resolved and count as non-loopback.
bool is_loopback_host(const std::string& host) {
  if (host == "localhost") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

// The listen address is parsed first, so a malformed one is reported before any TLS rule, and its
// host feeds the loopback test below.
void validate_for_serving(const Settings& s) {
  ListenAddress address = parse_listen(s.listen);
  if (s.cert.empty() != s.key.empty()) throw SettingsError("--cert and --key go together");
  if (!s.cert.empty() && s.plain_http)
    throw SettingsError("--plain-http cannot be combined with --cert and --key");
  if (s.cert.empty() && !s.plain_http && !is_loopback_host(address.host))
    throw SettingsError("refusing plain HTTP on " + address.host +
                        ", which is not a loopback address: give --cert and --key, or "
                        "--plain-http behind a TLS proxy");
  if (s.data_dir.empty()) throw SettingsError("--data-dir must not be empty");
  if (s.client_id.empty() || s.client_secret.empty() || s.app_key.empty())
    throw SettingsError("--client-id, --client-secret and --app-key must not be empty");
}

// Defaults come from a default-constructed Settings, so they always match the in-class
// initializers and the constructor.
std::string settings_help() {
  Settings defaults;
  std::string out;
  for (const Entry& e : kTable) {
    std::string line = "  --" + std::string(e.name);
    std::string value = std::visit(
        [&](auto member) -> std::string {
          using T = std::remove_reference_t<decltype(defaults.*member)>;
          if constexpr (std::is_same_v<T, std::string>) {
            // The client secret is a secret even as a default: never printed.
            return e.name == "client-secret" ? std::string("(built in)") : defaults.*member;
          } else if constexpr (std::is_same_v<T, bool>) {
            return defaults.*member ? "true" : "false";
          } else {
            return std::to_string(defaults.*member);
          }
        },
        e.member);
    line += is_flag(e) ? "" : " VALUE";
    // The option column is padded to 32 characters with at least one space: "  --listen VALUE" (16
    // characters) gets 16 spaces, while a name longer than 31 characters gets just one.
    line.resize(std::max<std::size_t>(line.size() + 1, 32), ' ');
    out += line + std::string(e.help);
    // Flags show no default, and an empty string default, such as cert, shows no brackets.
    if (!is_flag(e) && !value.empty()) out += " [" + value + "]";
    out += "\n";
  }
  return out;
}

}  // namespace tovr::server
