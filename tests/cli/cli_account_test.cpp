// tovrin-cli's account commands as a user runs them, against the real tovrin-service over TLS on
// loopback: sign-up, sign-in, sign-off, server sync and device sync.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <string>
#include <vector>

#include "app/data_folder.h"
#include "app/settings.h"
#include "cli_fixture.h"
#include "core/base64.h"
#include "core/file.h"
#include "core/json.h"
#include "support/http_server.h"
#include "support/process_state.h"
#include "support/proxy_environment.h"
#include "support/service_process.h"
#include "support/temp_dir.h"

namespace tovr::cli {
namespace {

using namespace test_support;

// Exit codes checked below for refused input and for network failures.
constexpr int kFailure = 1, kNetwork = 6;
const std::string kAccountPassword = "account pass 1";
const std::string kLoginFailedText =
    "Login failed, please enter the correct Email address and Password.";

// The search resumes one character after each match, so overlapping matches count: "aa" occurs
// twice in "aaa".
std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

// The last line of text (progress lines come before an error).
std::string last_line(std::string text) {
  // A trailing newline is dropped first, so "a\nb\n" gives "b" rather than an empty line.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  const std::size_t start = text.rfind('\n');
  return start == std::string::npos ? text : text.substr(start + 1);
}

class CliAccountTest : public CliTest {
 protected:
  using Running = test::TlsService;

  // One service for the whole suite; proxy variables are cleared first so none from outside reach
  // the tool's requests.
  static void SetUpTestSuite() {
    // The tool inherits this environment.
    test::clear_proxy_environment();
    running_ = new Running();
  }
  static void TearDownTestSuite() {
    delete running_;
    running_ = nullptr;
  }

  // A new wallet in the data folder name (which later commands use), set to the test service.
  void new_wallet(const std::string& name, const std::string& url = running_->process.url(),
                  const std::string& ca_file = running_->cert.ca) {
    // Every later command runs in this folder. The service URL and CA file are set before init
    // creates the wallet.
    use_folder(name);
    for (const auto& [key, value] : {std::pair{"service-url", url}, {"ca-file", ca_file}}) {
      const ProcessResult result = cli({"config", key, value});
      ASSERT_EQ(result.exit_code, 0) << result.err;
    }
    init();
  }

  // The process id plus a counter keep addresses distinct across calls and across test processes
  // sharing a service.
  static std::string unique_user(const std::string& prefix) {
    static std::atomic<int> next{0};
    return prefix + "-" + std::to_string(::getpid()) + "-" + std::to_string(++next) +
           "@example.com";
  }
  // An account made by the service's operator command.
  static std::string add_user(const std::string& prefix) {
    const std::string user = unique_user(prefix);
    // The operator command reads the account password from standard input.
    const ProcessResult result = test::run_program(
        test::service_binary(), {"adduser", "--data-dir", running_->dir.file("data"), user},
        kAccountPassword + "\n");
    EXPECT_EQ(result.exit_code, 0) << result.err;
    return user;
  }
  void sign_up(const std::string& user) {
    // The account password is typed twice, as a confirmation.
    const ProcessResult result =
        unlocked({"signup", user}, kAccountPassword + "\n" + kAccountPassword + "\n");
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "Created the account " + user + " and signed in to it\n");
  }
  void sign_in(const std::string& user) {
    const ProcessResult result = unlocked({"signin", user}, kAccountPassword + "\n");
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "Signed in to " + user + "\n");
  }
  QJsonObject status() { return parse_json(ok({"status", "--json"})); }
  static std::int64_t number(const QJsonObject& object, const char* key) {
    return object[QString::fromLatin1(key)].toInteger();
  }

  static inline Running* running_ = nullptr;
};

// The service URL points at an unused port, so an exact error on stderr with no connection error
// shows each entry was refused locally. The cases cover a bad address, an address asked
// interactively, a five-character password and mismatched passwords.
TEST_F(CliAccountTest, SignUpRefusesEntriesTheFormRefuses) {
  struct Case {
    std::vector<std::string> arguments;
    std::string input;  // after the master password
    std::string error;
  };
  const Case cases[] = {
      {{"signup", "ann@localhost"}, "", "This is not a valid email address."},
      {{"signup"}, "no-at-sign.example.com\n", "This is not a valid email address."},
      {{"signup", "ann@example.com"},
       "12345\n12345\n",
       "Your account password must be 6 characters or more."},
      {{"signup", "ann@example.com"}, "123456\n123457\n", "Passwords do not match"},
  };
  new_wallet("wallet", "https://127.0.0.1:" + std::to_string(test::unused_port()));
  for (const Case& c : cases) {
    const ProcessResult result = unlocked(c.arguments, c.input);
    EXPECT_EQ(result.exit_code, kFailure) << c.error;
    EXPECT_EQ(result.err, c.error + "\n");  // refused before the service was asked
  }
  EXPECT_TRUE(status()[QStringLiteral("account")].isNull());
}

TEST_F(CliAccountTest, SignUpAndSyncThenAFreshFolderSigningInGetsTheSameRecords) {
  new_wallet("first");
  ok({"add", "--type", "Notes", "--name", "Before sign-up", "--notes", "one"});
  const std::string user = unique_user("signup");
  sign_up(user);

  ProcessResult result = unlocked({"sync"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  // rfind from position 0 tests only for a prefix.
  EXPECT_EQ(result.out.rfind("Synced with the account service", 0), 0u) << result.out;
  QJsonObject first = status();
  EXPECT_EQ(text_of(first[QStringLiteral("account")]), user);
  EXPECT_FALSE(first[QStringLiteral("last_sync")].isNull());
  EXPECT_FALSE(first[QStringLiteral("sync_needed")].toBool());
  EXPECT_EQ(number(first, "pending_records"), 0);  // the sync numbered the new record
  EXPECT_NE(number(first, "dbv_syncs"), 0);
  // After a sync the server's version equals the synced server version, and the local synced
  // version equals the wallet's version.
  EXPECT_EQ(number(first, "dbv_server"), number(first, "dbv_syncs"));
  EXPECT_EQ(number(first, "dbv_syncl"), number(first, "version"));

  ok({"edit", "Before sign-up", "--notes", "two"});
  ok({"add", "--type", "Notes", "--name", "After the first sync"});
  // Edits after a sync mark the wallet as needing one again.
  EXPECT_TRUE(status()[QStringLiteral("sync_needed")].toBool());
  ok({"sync"});
  const QJsonObject second = status();
  EXPECT_FALSE(second[QStringLiteral("sync_needed")].toBool());
  EXPECT_NE(number(second, "dbv_syncs"), number(first, "dbv_syncs"));
  EXPECT_EQ(number(second, "dbv_syncl"), number(second, "version"));
  const std::multiset<std::string> records = records_from(0);
  ASSERT_EQ(records.size(), 8u);

  // A fresh folder that signs in and syncs must hold exactly the same records, including the
  // edited note.
  new_wallet("second");
  sign_in(user);
  ok({"sync"});
  EXPECT_EQ(records_from(0), records);
  EXPECT_EQ(text_of(show_json("Before sign-up")[QStringLiteral("notes")]), "two");
}

// Every command is a process of its own: the key the account's copy is under must outlive the
// one that changed the master password, until a sync has re-encrypted the copy. Here another
// device changed the copy meanwhile, so the sync must read it under the previous key.
TEST_F(CliAccountTest, ASyncAfterPasswdInAnotherProcessReadsTheAccountsCopy) {
  const std::string user = unique_user("passwd");
  new_wallet("laptop");
  sign_up(user);
  ok({"sync"});
  new_wallet("desktop");
  sign_in(user);
  ok({"sync"});
  ok({"add", "--type", "Notes", "--name", "From the desktop"});
  ok({"sync"});

  use_folder("laptop");
  const std::string next = "another battery staple";
  ok({"passwd"}, next + "\n" + next + "\n");
  // Twice before a sync: the key the copy is under stays.
  ASSERT_EQ(cli({"passwd"}, next + "\n" + next + "\n" + next + "\n").exit_code, 0);
  const ProcessResult result = cli({"sync"}, next + "\n");
  ASSERT_EQ(result.exit_code, 0) << result.err;
  // Showing the desktop's record proves the sync read the account's copy under the earlier key.
  EXPECT_EQ(cli({"show", "From the desktop"}, next + "\n").exit_code, 0);
}

TEST_F(CliAccountTest, SignInAsksAgainAfterAWrongPasswordAndSignOffKeepsTheRecords) {
  const std::string user = add_user("signin");
  new_wallet("wallet");

  // Standard input ends before the password: the question is canceled, nothing is stored.
  ProcessResult result = unlocked({"signin", user});
  EXPECT_EQ(result.exit_code, kUsage);
  EXPECT_EQ(last_line(result.err),
            "Standard input ended before the answer to \"Account password: \"");
  EXPECT_TRUE(status()[QStringLiteral("account")].isNull());

  // The address is asked (none is known), then asked again after the wrong password; an empty
  // answer keeps the address given before.
  result = unlocked({"signin"}, user + "\nwrong password\n\n" + kAccountPassword + "\n");
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, "Signed in to " + user + "\n");
  EXPECT_EQ(count_of(result.err, kLoginFailedText), 1u) << result.err;
  EXPECT_EQ(text_of(status()[QStringLiteral("account")]), user);

  // While signed in, a sign-in to another account is refused, and the message names the current
  // one.
  result = unlocked({"signin", "someone-else@example.com"});
  EXPECT_EQ(result.exit_code, kFailure);
  EXPECT_NE(result.err.find("signed in to " + user), std::string::npos) << result.err;

  ok({"add", "--type", "Notes", "--name", "Synced note"});
  ok({"sync"});
  const std::multiset<std::string> records = records_from(0);
  // Sign-off clears the account and resets the three sync versions to 0, but keeps every record.
  result = unlocked({"signoff"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, "Signed off from " + user + "; the records stay in this wallet\n");
  const QJsonObject signed_off = status();
  EXPECT_TRUE(signed_off[QStringLiteral("account")].isNull());
  for (const char* key : {"dbv_server", "dbv_syncl", "dbv_syncs"})
    EXPECT_EQ(number(signed_off, key), 0) << key;
  EXPECT_EQ(records_from(0), records);
  EXPECT_EQ(ok({"signoff"}), "Not signed in\n");
}

// For each way of leaving, the session state captured while signed in must work before and be
// useless afterwards.
TEST_F(CliAccountTest, SignOffAndSelfDestructEndTheSessionAtTheService) {
  const std::string user = add_user("ended");
  auto stored_state = [&] {
    app::Settings settings(app::locate_data_folder(folder16()));
    settings.load();
    return settings.session;
  };
  // Whether a wallet holding `state` still gets through to the account without a new log-in.
  int probes = 0;
  // A new probe wallet gets the saved state. With no input to answer a log-in, sync succeeds only
  // if the session is still valid; otherwise it must fail at the account-password question.
  auto session_works = [&](const std::u16string& state) {
    new_wallet("probe-" + std::to_string(++probes));
    {
      app::Settings settings(app::locate_data_folder(folder16()));
      settings.load();
      settings.session = state;
      settings.save();
    }
    const ProcessResult result = unlocked({"sync"});  // nothing to answer a log-in with
    EXPECT_TRUE(result.exit_code == 0 || result.err.find("Account password") != std::string::npos)
        << result.err;
    return result.exit_code == 0;
  };

  // The ways a wallet leaves its account: a sign-off, a self-destruct, and a new wallet made in
  // a folder whose wallet file is gone but whose account state is still there.
  for (const std::string name : {"signed-off", "erased", "recreated"}) {
    SCOPED_TRACE(name);
    new_wallet(name);
    sign_in(user);
    const std::u16string state = stored_state();
    ASSERT_NE(state.find(u"\"session\""), std::u16string::npos);
    EXPECT_TRUE(session_works(state));

    use_folder(name);
    if (name == "erased") {
      ok({"config", "self-destruct", "5"});
      // Five wrong master passwords with self-destruct at 5 erase the wallet file.
      for (int i = 0; i < 5; ++i) EXPECT_EQ(cli({"ls"}, "wrong\n").exit_code, kWrongPassword);
      EXPECT_FALSE(file::file_exists(folder16() + u"/wallet.db"));
    } else if (name == "recreated") {
      file::delete_file(folder16() + u"/wallet.db");
      init();
    } else {
      const ProcessResult result = unlocked({"signoff"});
      ASSERT_EQ(result.exit_code, 0) << result.err;
    }
    // Whichever way was taken, the stored state no longer holds a session.
    EXPECT_EQ(stored_state().find(u"session"), std::u16string::npos);
    EXPECT_FALSE(session_works(state));
  }
}

// A refused connection and an untrusted certificate (empty CA file) must both exit with kNetwork,
// print an error and store no account.
TEST_F(CliAccountTest, ServiceFailuresEndWithTheNetworkExitCode) {
  struct Case {
    std::string name, url, ca_file;
  };
  const Case cases[] = {
      {"nothing-listening", "https://127.0.0.1:" + std::to_string(test::unused_port()),
       running_->cert.ca},
      {"untrusted-certificate", running_->process.url(), ""},
  };
  for (const Case& c : cases) {
    new_wallet(c.name, c.url, c.ca_file);
    const ProcessResult result = unlocked({"signin", "ann@example.com"}, kAccountPassword + "\n");
    EXPECT_EQ(result.exit_code, kNetwork) << c.name << ": " << result.err;
    EXPECT_FALSE(last_line(result.err).empty()) << c.name;
    EXPECT_TRUE(status()[QStringLiteral("account")].isNull()) << c.name;
  }
}

TEST_F(CliAccountTest, AServerMessageIsShownAndCanceledWhenNobodyCanChoose) {
  // A service on loopback that answers the status request with a message for the user.
  test::HttpServer service;
  std::atomic<int> requests{0};
  service.routes().Get(
      "/service/wallet/database/status", [&](const httplib::Request&, httplib::Response& response) {
        ++requests;
        response.set_content(R"({"res_code":"ServerMessage","res_mesg":"Maintenance\u000b)"
                             R"(Service paused\u000bBack at noon.\u000bTry again$OK\u000b)"
                             R"(Status page@https://status.example.com"})",
                             "application/json");
      });
  service.start();
  new_wallet("wallet", "http://127.0.0.1:" + std::to_string(service.port()), "");

  // With no input the tool cannot pick a button, so it cancels after showing the message and asks
  // only once.
  const ProcessResult result = unlocked({"signin", "ann@example.com"});
  EXPECT_EQ(result.exit_code, kFailure);
  for (const char* shown : {"  Service paused\n", "  Maintenance\n", "  Back at noon.\n",
                            "  1) Try again\n", "  2) Status page\n"})
    EXPECT_NE(result.err.find(shown), std::string::npos) << shown << " in\n" << result.err;
  EXPECT_EQ(last_line(result.err), "Canceled at the account service's message \"Service paused\"");
  EXPECT_EQ(requests.load(), 1);
  EXPECT_TRUE(status()[QStringLiteral("account")].isNull());
}

// The proxy refuses with 407 until the credentials match, then answers for the service itself. The
// password contains a colon, which must survive as part of the pair.
TEST_F(CliAccountTest, ProxyCredentialsAreAskedAndKept) {
  // A forward proxy that insists on Basic credentials, then answers for the service itself.
  const std::string good_pair = "proxy-user:pa:ss";
  std::atomic<int> refusals{0};
  test::HttpServer proxy;
  proxy.routes().Get(".*", [&](const httplib::Request& request, httplib::Response& response) {
    if (request.get_header_value("Proxy-Authorization") !=
        "Basic " + to_system_utf8(service::base64_encode(good_pair))) {
      ++refusals;
      response.status = 407;
      response.set_header("Proxy-Authenticate", "Basic realm=\"office\"");
      response.set_content("authenticate first", "text/plain");
      return;
    }
    response.set_content(R"({"res_code":"Maintenance","res_mesg":"Down for maintenance"})",
                         "application/json");
  });
  proxy.start();
  // The service URL is an unused port, so only the proxy's answer can arrive.
  new_wallet("wallet", "http://127.0.0.1:" + std::to_string(test::unused_port()), "");
  ProcessResult result;
  {
    // The guard restores http_proxy when the block ends.
    const test::EnvironmentGuard proxy_variable("http_proxy",
                                                "http://127.0.0.1:" + std::to_string(proxy.port()));
    result = unlocked({"signin", "ann@example.com"}, "proxy-user\npa:ss\n");
  }

  // Past the proxy, the service's own answer ends the sign-in.
  EXPECT_EQ(result.exit_code, kNetwork) << result.err;
  EXPECT_EQ(last_line(result.err), "Down for maintenance");
  // One refusal shows that the credentials asked once were used for the retry. Afterwards the
  // session keeps them, base64-encoded, under proxy_auth.
  EXPECT_EQ(refusals.load(), 1);
  app::Settings settings(app::locate_data_folder(folder16()));
  settings.load();
  service::JsonObject state;
  state.parse_json(to_utf8(settings.session));
  EXPECT_EQ(state.get_text(u"proxy_auth"), service::base64_encode(good_pair));
}

// Two folders on one account each add a note, then both run device sync at once. Each must report
// the pairing, and both end with the same records.
TEST_F(CliAccountTest, DeviceSyncBetweenTwoFoldersOfOneAccount) {
  const std::string user = unique_user("devices");
  new_wallet("laptop");
  sign_up(user);
  ok({"add", "--type", "Notes", "--name", "From the laptop"});
  new_wallet("desktop");
  sign_in(user);
  ok({"add", "--type", "Notes", "--name", "From the desktop"});

  // Both devices start the sync at the same time; the service pairs them.
  auto device_sync = [&](const std::string& folder) {
    // folder is captured by value because the string passed in is a temporary that dies while the
    // task still runs.
    return std::async(std::launch::async, [this, folder] {
      return cli_in(folder, {"sync", "--device"}, kPassword + "\n");
    });
  };
  auto laptop = device_sync("laptop");
  auto desktop = device_sync("desktop");
  // Each future is waited on exactly once here; both syncs must succeed.
  for (ProcessResult result : {laptop.get(), desktop.get()}) {
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out.rfind("Synced with the other device", 0), 0u) << result.out;
    EXPECT_NE(result.err.find("Be sure to start the same 'Sync with Other Device' function on "
                              "the other device for successful pairing."),
              std::string::npos)
        << result.err;
  }

  // The laptop must then hold exactly the desktop's records, and the search finds both notes.
  const std::multiset<std::string> on_desktop = records_from(0);
  use_folder("laptop");
  EXPECT_EQ(records_from(0), on_desktop);
  const std::vector<std::string> names =
      names_of(parse_json(ok({"ls", "--json", "--search", "From the"}))[QStringLiteral("records")]
                   .toArray());
  EXPECT_EQ(std::multiset<std::string>(names.begin(), names.end()),
            (std::multiset<std::string>{"From the desktop", "From the laptop"}));
}

}  // namespace
}  // namespace tovr::cli
