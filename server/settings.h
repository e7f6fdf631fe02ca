#pragma once
// Every setting of tovrin-service with its default, in one table. The same names serve the
// command line ("--name value", "--name=value", "--flag") and the configuration file
// ("name = value" lines, "#" starts a comment); the command line wins over the file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "core/text.h"

namespace tovr::server {

struct Settings {
  // Where and how to listen.
  std::string listen = "127.0.0.1:8443";
  std::string data_dir = "tovrin-service-data";
  std::string cert;  // PEM certificate (chain) file; with key: HTTPS
  std::string key;   // PEM private key file
  bool plain_http = false;
  std::string public_url;  // base of the installer links; empty: from the request's Host
  int threads = 16;        // worker threads of request handling (storage, waiting for hashes)
  int io_threads = 2;      // threads of the network side (accept, TLS, reading, writing)

  // Connections. Time-outs in seconds.
  int max_connections = 4096;  // open at once; one more is answered "ServerBusy" and closed
  int head_timeout = 10;       // the request line and headers must arrive within this
  int body_timeout = 30;       // the body must arrive within this after the head
  int idle_timeout = 15;       // a keep-alive connection without a request is closed after this

  // The client's identity (the wallet's defaults; see src/protocol/defaults.h).
  std::string client_id;
  std::string client_secret;
  std::string app_key;
  std::string update_dir;  // empty: no update is published

  // Lifetimes and limits, in seconds and bytes.
  int token_lifetime = 3600;
  int session_idle = 30 * 86400;
  int request_skew = 300;
  int max_wait = 60;    // cap of a pairing or relay "timeout"
  int sync_idle = 600;  // an untouched sync is dropped after this time
  std::size_t max_body = 1 << 20;
  std::size_t max_copy = 64u << 20;
  int max_syncs = 8;      // open syncs per account
  int relay_queue = 64;   // waiting messages per direction of a relay
  int max_sessions = 64;  // sessions kept per account; the least recently used go first

  // Waiting requests (pairing, relay receive) and what the syncs hold in all, across accounts.
  int max_waits = 4096;                        // waiting at once, all accounts together
  int max_waits_account = 8;                   // waiting at once for one account
  std::size_t max_upload_bytes = 1024u << 20;  // unfinished uploads of all syncs
  std::size_t max_relay_bytes = 256u << 20;    // relay messages waiting in all syncs
  std::string spool_dir;  // folder of large uploads' temporary files; empty: $TMPDIR or /tmp

  // Sign-up: "open" or "closed", and at most this many per client address and window.
  std::string signup = "open";
  int signup_per_address = 10;
  int signup_window = 3600;

  // Log-in throttling: at most this many failures per window, per account and per address.
  int login_failures_account = 10;
  int login_failures_address = 50;
  int login_window = 900;

  // Argon2id cost of new password hashes (existing hashes keep theirs).
  std::uint32_t argon2_memory_kib = 19456;
  std::uint32_t argon2_iterations = 2;

  Settings();
};

/// A setting that cannot be understood; the message names it and says why.
class SettingsError : public Exception {
 public:
  explicit SettingsError(std::string text)
      : Exception({}, {}, from_system_utf8(text)), text_(std::move(text)) {}
  std::u16string_view class_name() const override { return u"SettingsError"; }
  /// The message as standard UTF-8, for the terminal.
  const char* what() const noexcept { return text_.c_str(); }

 private:
  std::string text_;
};

/// Sets one setting by name (without dashes) from its text; a flag accepts true/false/yes/no/1/0.
/// Throws SettingsError for an unknown name or a bad value.
void apply_setting(Settings& settings, std::string_view name, std::string_view value);

/// Reads "name = value" lines; throws SettingsError naming the file and line.
void load_config_file(Settings& settings, const std::string& path);

/// Parses the server's command line (without the program name): "--config FILE" is read first,
/// then every other option overrides it. Positional arguments are returned. Throws SettingsError.
std::vector<std::string> parse_command_line(Settings& settings,
                                            const std::vector<std::string>& args);

/// Checks the settings as a whole before the service starts: certificate and key together, no
/// plain HTTP away from loopback without --plain-http, limits in range. Throws SettingsError.
void validate_for_serving(const Settings& settings);

/// The listen address split into host and port; "[::1]:80" gives "::1". Throws SettingsError.
struct ListenAddress {
  std::string host;
  int port = 0;
};
ListenAddress parse_listen(std::string_view listen);

/// True for 127.0.0.0/8, ::1 and "localhost".
bool is_loopback_host(const std::string& host);

/// One line per setting with its default, for --help.
std::string settings_help();

}  // namespace tovr::server
