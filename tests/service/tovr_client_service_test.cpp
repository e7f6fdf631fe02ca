// The service client against the real tovrin-service over TLS on loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>

#include "core/clock.h"
#include "core/text.h"
#include "http_test_util.h"
#include "service/tovr_client.h"
#include "support/fake_clock.h"
#include "support/process_state.h"
#include "support/service_process.h"
#include "support/temp_dir.h"
#include "tovr_client_test_util.h"

namespace tovr::service {
namespace {

using http::testing::clear_proxy_environment;
using testing::LoginAnswer;
using testing::TestClient;

// Every test uses this status endpoint as its authenticated call; on a newly added account the
// first test expects its "size" to read "0".
constexpr char16_t kStatusPath[] = u"/service/wallet/database/status";

// True only for exactly 64 characters, each 0-9 or a-f; upper-case hex or any other length fails.
// The tests use it to check the shape of the session, the authkey and the tail of the token.
bool is_hex64(std::u16string_view text) {
  if (text.size() != 64) return false;
  for (char16_t c : text)
    if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return false;
  return true;
}

// Seconds since the epoch from std::chrono::system_clock; the clock test uses it as the true time
// the service reads.
std::int64_t real_utc_seconds() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// The whole suite shares one TlsService, started in SetUpTestSuite and deleted in
// TearDownTestSuite. Each test adds its own account through add_user, so the tests do not share
// log-in state on the service.
class TovrClientService : public ::testing::Test {
 protected:
  using Running = test::TlsService;

  static void SetUpTestSuite() { running_ = new Running(); }
  static void TearDownTestSuite() {
    delete running_;
    running_ = nullptr;
  }
  // Runs before each test and clears the proxy settings in the environment before any request goes
  // to the loopback service.
  void SetUp() override { clear_proxy_environment(); }

  // The running service's URL and its CA file, so the client can check the test certificate.
  static ServiceConfig config() {
    ServiceConfig c;
    c.service_url = widen(running_->process.url());
    c.ca_file = from_system_utf8(running_->cert.ca);
    return c;
  }

  /// A new account made by the operator command; returns its user name.
  static std::u16string add_user(const std::string& prefix, const std::string& password) {
    static std::atomic<int> next{0};
    const std::string user = prefix + "-" + std::to_string(++next) + "@example.com";
    // Runs the service binary's adduser command on the data directory the running service uses,
    // and writes the password and a newline to its input. EXPECT rather than ASSERT, so the name
    // is still returned when the command fails.
    test::CommandResult r = test::run_program(
        test::service_binary(), {"adduser", "--data-dir", running_->dir.file("data"), user},
        password + "\n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return widen(user);
  }

  static inline Running* running_ = nullptr;
  // Each test gets its own guard, made before and destroyed after the test body.
  test::ClockCorrectionGuard no_correction_;
};

TEST_F(TovrClientService, FullLogInTokenAndAuthenticatedCalls) {
  const std::u16string user = add_user("full", "first-pass");
  TestClient client(config());
  client.answers = {{user, u"first-pass"}};

  // Nothing is stored yet, so this first call must log in, using the single answer in the table.
  const JsonObject& status = client.authed_get(kStatusPath);
  EXPECT_EQ(status.get_text(u"size"), u"0");

  const auto questions = client.login_questions();
  ASSERT_EQ(questions.size(), 1u);
  // The log-in question comes with an empty user name and an empty password to fill in.
  EXPECT_EQ(questions[0], (JsonObject{{u"username", u""}, {u"password", u""}}));

  const JsonObject& s = client.stored;
  EXPECT_EQ(s.get_text(u"username"), user);
  EXPECT_FALSE(s.get_text(u"userid").empty());
  EXPECT_TRUE(is_hex64(s.get_text(u"session")));
  EXPECT_TRUE(is_hex64(s.get_text(u"authkey")));
  // The token has the form "Client <session>,<64 hex>"; the lines below check the prefix and then
  // the hex tail.
  const std::u16string prefix = u"Client " + s.get_text(u"session") + u",";
  const std::u16string auth_token = s.get_text(u"auth_token");
  ASSERT_TRUE(auth_token.starts_with(prefix));
  EXPECT_TRUE(is_hex64(auth_token.substr(prefix.size())));
  EXPECT_EQ(client.request_headers().at(u"Authorization"), auth_token);
  EXPECT_EQ(client.authorized, 1);
  // The clock was never corrected in this process: it was, before the log-in.
  EXPECT_NE(clock::correction().adjusted, 0u);
  // The service runs on the same machine, so the correction it gives stays within a few seconds.
  EXPECT_LE(std::abs(clock::correction().offset), 5);

  // The token serves later calls, also of another client that takes the stored state (as
  // another worker thread does).
  EXPECT_EQ(client.authed_get(kStatusPath).get_text(u"res_code"), u"OK");
  // The second client gets only the stored state and the header, and never logs in itself.
  TestClient other(config());
  other.stored = client.stored;
  other.set_header(u"Authorization", auth_token);
  EXPECT_EQ(other.authed_get(kStatusPath).get_text(u"res_code"), u"OK");
  // The sum of 1 shows that only the first log-in authorized; the reused token needed no new one.
  EXPECT_EQ(client.authorized + other.authorized, 1);
  EXPECT_TRUE(other.questions.empty());
}

TEST_F(TovrClientService, WrongPasswordIsAskedAgain) {
  const std::u16string user = add_user("again", "right-pass");
  TestClient client(config());
  std::u16string typed = user;
  // Only the case of the first letter differs, e.g. "again-2@..." becomes "Again-2@...".
  typed[0] = u'A';  // the service compares user names without regard to case
  client.answers = {{user, u"wrong-pass"}, {typed, u"right-pass"}};

  EXPECT_EQ(client.authed_get(kStatusPath).get_text(u"res_code"), u"OK");
  const auto questions = client.login_questions();
  ASSERT_EQ(questions.size(), 2u);
  EXPECT_FALSE(questions[0].has(u"last_login_failed"));
  EXPECT_EQ(questions[1].get_text(u"last_login_failed"), u"true");
  // The stored name stays the one the account was made with, not the one typed in the second
  // answer.
  EXPECT_EQ(client.stored.get_text(u"username"), user);
}

TEST_F(TovrClientService, TokenAndSessionRenewal) {
  const std::u16string user = add_user("renew", "renew-pass");
  TestClient client(config());
  client.answers = {{user, u"renew-pass"}};
  ASSERT_EQ(client.authed_get(kStatusPath).get_text(u"res_code"), u"OK");
  const std::u16string first_session = client.stored.get_text(u"session");
  // 64 zeros: it has the right shape but the service never issued it.
  const std::u16string unknown(64, u'0');

  struct Case {
    const char* what;
    bool stale_session;           // the stored session is one the service never gave
    std::u16string header_token;  // after "Client <session>,"; empty: no comma and no token
    bool send_header;
    bool asks;  // a new log-in is needed
  };
  const Case cases[] = {
      {"unknown token: InvalidToken, a new token", false, unknown, true, false},
      {"no header: AuthRequired, a new token", false, u"", false, false},
      {"session without token: AuthRequired, a new token", false, u"", true, false},
      {"unknown session: InvalidSession, a new log-in", true, unknown, true, true},
  };
  // The cases run in order on one client, and each starts from the state the case before it left
  // behind.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Only the last case replaces the session; the earlier ones keep the session from the log-in
    // above.
    if (c.stale_session) client.stored.set_text(u"session", unknown);
    const std::u16string session = client.stored.get_text(u"session");
    const std::u16string old_token = client.stored.get_text(u"auth_token");
    // An empty header_token sends "Client <session>" with no comma at all.
    if (c.send_header)
      client.set_header(
          u"Authorization",
          u"Client " + session + (c.header_token.empty() ? u"" : u"," + c.header_token));
    else
      client.remove_header(u"Authorization");
    client.questions.clear();
    client.answers = {{user, u"renew-pass"}};

    EXPECT_EQ(client.authed_get(kStatusPath).get_text(u"res_code"), u"OK");
    EXPECT_EQ(client.login_questions().size(), c.asks ? 1u : 0u);
    const std::u16string new_session = client.stored.get_text(u"session");
    // The session is kept unless a new log-in was needed.
    EXPECT_EQ(new_session == session, !c.asks);
    EXPECT_NE(client.stored.get_text(u"auth_token"), old_token);
    EXPECT_TRUE(client.stored.get_text(u"auth_token").starts_with(u"Client " + new_session + u","));
    EXPECT_EQ(client.request_headers().at(u"Authorization"), client.stored.get_text(u"auth_token"));
  }
  // The last case logged in again, so the session differs from the first one.
  EXPECT_NE(client.stored.get_text(u"session"), first_session);
}

TEST_F(TovrClientService, EndingASessionNeverLogsInAndLeavesOtherSessions) {
  const std::u16string user = add_user("end", "end-pass");
  TestClient other_device(config());
  other_device.answers = {{user, u"end-pass"}};
  ASSERT_EQ(other_device.authed_get(kStatusPath).get_text(u"res_code"), u"OK");

  struct Case {
    const char* what;
    const char16_t* token;  // the stored "auth_token": "good", "stale", "foreign" or "none"
  };
  const Case cases[] = {
      {"with the stored token", u"good"},
      {"with an unknown token: a new one", u"stale"},
      {"with the token of another session: a new one", u"foreign"},
      {"without a token: a new one", u"none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestClient device(config());
    device.answers = {{user, u"end-pass"}};
    ASSERT_EQ(device.authed_get(kStatusPath).get_text(u"res_code"), u"OK");
    // A copy of the device's state, changed below to match each case.
    JsonObject account = device.stored;
    const std::u16string session = account.get_text(u"session");
    if (c.token == std::u16string_view(u"stale"))
      account.set_text(u"auth_token", u"Client " + session + u"," + std::u16string(64, u'0'));
    else if (c.token == std::u16string_view(u"foreign"))
      account.set_text(u"auth_token", other_device.stored.get_text(u"auth_token"));
    else if (c.token == std::u16string_view(u"none"))
      account.remove_key(u"auth_token");

    // A fresh client with nothing stored; end_session gets the account only through its argument.
    TestClient ender(config());
    EXPECT_TRUE(ender.end_session(account));
    // Nothing asked, stored or left behind.
    EXPECT_TRUE(ender.questions.empty());
    EXPECT_EQ(ender.authorized, 0);
    EXPECT_TRUE(ender.stored.empty());
    EXPECT_EQ(ender.request_headers().count(u"Authorization"), 0u);

    // The session and its token are refused from now on; ending it again is no error.
    JsonObject answer;
    // The device still holds the ended session, and the service now reports InvalidSession for it.
    device.service_call(u"GET", kStatusPath, JsonObject(), answer);
    EXPECT_EQ(answer.get_text(u"res_code"), u"InvalidSession");
    EXPECT_FALSE(device.get_auth_token());
    // Ending the same session a second time still returns true and asks nothing.
    EXPECT_TRUE(ender.end_session(account));
    EXPECT_TRUE(ender.questions.empty());
  }
  // The other device's session was never touched: no new log-in, no new token.
  other_device.questions.clear();
  EXPECT_EQ(other_device.authed_get(kStatusPath).get_text(u"res_code"), u"OK");
  EXPECT_TRUE(other_device.questions.empty());
  EXPECT_EQ(other_device.authorized, 1);
  // Nothing to end without a session and its key.
  EXPECT_FALSE(TestClient(config()).end_session(JsonObject{{u"username", user}}));
}

TEST_F(TovrClientService, ClockFarOffIsCorrectedOnInvalidRequestTime) {
  const std::u16string user = add_user("clock", "clock-pass");
  // Three days, 259200 seconds.
  constexpr std::int64_t kBehind = 3 * 86'400;
  const std::int64_t local = real_utc_seconds() - kBehind;
  test::FakeClock fake(local);
  // A correction that looks fresh, so the log-in goes out with the wrong time and the service
  // refuses it.
  clock::set_correction({0, static_cast<std::uint32_t>(local)});

  TestClient client(config());
  client.answers = {{user, u"clock-pass"}};
  const std::int64_t before = real_utc_seconds();
  EXPECT_EQ(client.authed_get(kStatusPath).get_text(u"res_code"), u"OK");
  const std::int64_t after = real_utc_seconds();

  // The service's clock read between before and after; the local clock stood still.
  const clock::Correction c = clock::correction();
  // With local three days behind, the offset comes out near 259200, between before - local and
  // after - local.
  EXPECT_GE(c.offset, before - local);
  EXPECT_LE(c.offset, after - local);
  // The fake clock never moved, so the time the correction was made is local plus the offset.
  EXPECT_EQ(static_cast<std::int64_t>(c.adjusted), local + c.offset);
  // One question only: the refused log-in is sent again after the correction without asking again.
  EXPECT_EQ(client.login_questions().size(), 1u);
}

}  // namespace
}  // namespace tovr::service
