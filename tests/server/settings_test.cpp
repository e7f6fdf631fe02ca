/*
 * Tests the server's settings and user-name rules: default values, how a config file and
 * command-line options combine, error messages that name the bad option, listen-address parsing
 * with loopback detection, the TLS check made before serving, the help text, and which user names
 * canonical_username accepts and lowercases. Each test builds its own Settings, so no state passes
 * between tests.
 */
#include "server/settings.h"

#include <gtest/gtest.h>

#include "server/accounts.h"
#include "support/temp_dir.h"

namespace tovr::server {
namespace {

TEST(Settings, DefaultsMatchTheWallet) {
  Settings s;
  EXPECT_EQ(s.client_id, "com.vandrel.wallet.linux.3");
  // Only the secret's length is compared, so its value does not appear in the test.
  EXPECT_EQ(s.client_secret.size(), 27u);
  EXPECT_EQ(s.app_key, "Zq3mWvR8kTn2Lp5Hx9Yc1Bd7Gf0");
  EXPECT_NO_THROW(validate_for_serving(s));  // loopback without a certificate: plain HTTP
}

// The file sets threads to 12, yet 20 from the command line wins even though --threads comes
// before --config. Comment and blank lines, a CRLF ending and spaces around "=" are all accepted,
// and keys the command line leaves alone (listen, public-url) come from the file. The non-option
// word "extra" is returned, not refused.
TEST(Settings, CommandLineOverridesTheConfigFile) {
  test::TempDir dir;
  test::write_file(dir.file("a.conf"),
                   "  # comment\n\nthreads = 12\r\nplain-http = yes\nlisten=10.0.0.1:80\n"
                   "public-url = https://sync.example.org/\n");
  Settings s;
  auto rest =
      parse_command_line(s, {"--threads", "20", "--config", dir.file("a.conf"), "--max-body=8192",
                             "--plain-http", "extra", "--data-dir", "/srv/tovrin"});
  EXPECT_EQ(rest, std::vector<std::string>{"extra"});
  EXPECT_EQ(s.threads, 20);
  EXPECT_TRUE(s.plain_http);
  EXPECT_EQ(s.listen, "10.0.0.1:80");
  EXPECT_EQ(s.public_url, "https://sync.example.org/");
  EXPECT_EQ(s.max_body, 8192u);
  EXPECT_EQ(s.data_dir, "/srv/tovrin");
}

// Each input must throw a SettingsError whose message contains the given text. Range and format
// errors, such as 3 threads, "12x" or a negative size, name their option; an unknown option and a
// missing value use fixed phrases.
TEST(Settings, BadSettingsAreRefusedWithTheirName) {
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  const Case cases[] = {
      {{"--threads", "3"}, "--threads"},  // below the minimum
      {{"--threads", "12x"}, "--threads"},      {{"--max-copy", "-5"}, "--max-copy"},
      {{"--plain-http=maybe"}, "--plain-http"}, {{"--nothing"}, "unknown option --nothing"},
      {{"--listen"}, "a value is needed"},      {{"--config"}, "--config"},
  };
  for (const Case& c : cases) {
    Settings s;
    try {
      parse_command_line(s, c.args);
      ADD_FAILURE() << "accepted " << c.args[0];
    } catch (const SettingsError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
}

// Brackets around IPv6 hosts are removed and port 0 is accepted. Any 127.x address, ::1 and
// localhost count as loopback; wildcard, private and named hosts do not.
TEST(Settings, ListenAddressesAndLoopback) {
  struct Case {
    const char* listen;
    const char* host;
    int port;
    bool loopback;
  };
  const Case cases[] = {
      {"127.0.0.1:8080", "127.0.0.1", 8080, true},
      {"127.8.9.10:0", "127.8.9.10", 0, true},
      {"[::1]:443", "::1", 443, true},
      {"localhost:1", "localhost", 1, true},
      {"0.0.0.0:80", "0.0.0.0", 80, false},
      {"[::]:80", "::", 80, false},
      {"192.168.1.2:80", "192.168.1.2", 80, false},
      {"example.org:80", "example.org", 80, false},
  };
  for (const Case& c : cases) {
    ListenAddress a = parse_listen(c.listen);
    EXPECT_EQ(a.host, c.host);
    EXPECT_EQ(a.port, c.port);
    EXPECT_EQ(is_loopback_host(a.host), c.loopback) << c.listen;
  }
  // The refused forms are: no colon, an empty host, an empty port, a port above 65535 and a port
  // that is not all digits.
  for (const char* bad : {"8080", ":80", "host:", "host:65536", "host:8o"})
    EXPECT_THROW(parse_listen(bad), SettingsError) << bad;
}

TEST(Settings, ServingNeedsTlsAwayFromLoopback) {
  struct Case {
    const char* listen;
    bool cert, plain;
    bool ok;
  };
  const Case cases[] = {
      {"127.0.0.1:80", false, false, true}, {"0.0.0.0:80", false, false, false},
      {"0.0.0.0:80", false, true, true},    {"0.0.0.0:443", true, false, true},
      {"0.0.0.0:443", true, true, false},
  };
  for (const Case& c : cases) {
    Settings s;
    s.listen = c.listen;
    s.plain_http = c.plain;
    if (c.cert) s.cert = s.key = "file.pem";
    if (c.ok)
      EXPECT_NO_THROW(validate_for_serving(s)) << c.listen;
    else
      EXPECT_THROW(validate_for_serving(s), SettingsError) << c.listen;
  }
  Settings half;
  half.cert = "only.pem";
  // A certificate without its key is refused even on the default listen address.
  EXPECT_THROW(validate_for_serving(half), SettingsError);
}

TEST(Settings, HelpNeverShowsTheClientSecret) {
  Settings s;
  EXPECT_EQ(settings_help().find(s.client_secret), std::string::npos);
  EXPECT_NE(settings_help().find("--client-secret"), std::string::npos);
}

// Names are lowercased ASCII local@domain. Refused: localhost as the domain, empty parts, a
// doubled @ or dot, a label that starts with a hyphen, spaces, quotes, non-ASCII letters, a
// trailing newline, a 65-character local part and a 254-character domain.
TEST(Accounts, CanonicalUserNames) {
  struct Case {
    std::u16string in;
    const char* out;  // nullptr: refused
  };
  const Case cases[] = {
      {u"Bob@Example.COM", "bob@example.com"},
      {u"first.last+tag@mail.example.org", "first.last+tag@mail.example.org"},
      {u"a_b-c@x-y.io", "a_b-c@x-y.io"},
      {u"bob@localhost", nullptr},
      {u"@example.com", nullptr},
      {u"bob@", nullptr},
      {u"bob", nullptr},
      {u"bob@@example.com", nullptr},
      {u"bob@example..com", nullptr},
      {u"bob@-example.com", nullptr},
      {u"bob smith@example.com", nullptr},
      {u"bob'--@example.com", nullptr},
      {u"b\u00f6b@example.com", nullptr},
      {u"bob@example.com\n", nullptr},
      {std::u16string(65, u'a') + u"@example.com", nullptr},
      {u"a@" + std::u16string(250, u'b') + u".com", nullptr},
  };
  for (const Case& c : cases) {
    auto got = canonical_username(c.in);
    if (c.out)
      EXPECT_EQ(got.value_or("(refused)"), c.out);
    else
      EXPECT_FALSE(got.has_value()) << *got;
  }
}

}  // namespace
}  // namespace tovr::server
