// The service client against a small scripted service on loopback: answers the real service
// does not give on its own (server messages, forced result codes, content types), and the exact
// sequence of requests of each recovery.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/text.h"
#include "http_test_util.h"
#include "service/tovr_client.h"
#include "support/fake_clock.h"
#include "support/http_server.h"
#include "support/process_state.h"
#include "tovr_client_test_util.h"

namespace tovr::service {
namespace {

using http::testing::clear_proxy_environment;
using testing::LoginAnswer;
using testing::TestClient;
using Paths = std::vector<std::string>;

constexpr std::int64_t kLocalNow = 1'700'000'000;
constexpr char kUser[] = "user@example.com";
constexpr char kPassword[] = "right-pass";
constexpr char kAbsent[] = "<absent>";

std::string utf8(std::u16string_view text) { return to_system_utf8(text); }

/// An answer the scripted service gives instead of its own.
struct Forced {
  JsonObject body;
  int status = 200;
  std::string location = {};  // sent as "Location" when not empty
};

JsonObject result(std::u16string_view code, std::u16string_view message = {}) {
  return JsonObject{{u"res_code", std::u16string(code)}, {u"res_mesg", std::u16string(message)}};
}

/// A service that speaks the protocol for one account (kUser, kPassword, userid "8"): the clock,
/// log-in, token and one authenticated request GET /svc. It checks request times against its own
/// clock and the "Authorization" header as the real service does, records every request, and
/// gives forced answers first when a test queued some for a path.
class ScriptedService {
 public:
  struct Seen {
    std::string path;           // without the prefix
    std::string authorization;  // kAbsent when not sent
    JsonObject body;
  };

  explicit ScriptedService(std::string prefix = {}) : prefix_(std::move(prefix)) {
    auto& r = server_.routes();
    r.Get(prefix_ + "/time/utc_now", [this](const httplib::Request& q, httplib::Response& a) {
      handle(q, a, [this](const Seen&) {
        JsonObject o = result(u"OK");
        o.set_int(u"utc_now", static_cast<std::int32_t>(now_));
        return o;
      });
    });
    r.Post(prefix_ + "/auth/client_login", [this](const httplib::Request& q, httplib::Response& a) {
      handle(q, a, [this](const Seen& s) { return login(s); });
    });
    r.Post(prefix_ + "/auth/token", [this](const httplib::Request& q, httplib::Response& a) {
      handle(q, a, [this](const Seen& s) { return token(s); });
    });
    r.Get(prefix_ + "/svc", [this](const httplib::Request& q, httplib::Response& a) {
      handle(q, a, [this](const Seen& s) { return call(s); });
    });
    server_.start();
  }

  std::u16string url() const {
    return widen("http://127.0.0.1:" + std::to_string(server_.port()) + prefix_);
  }
  void set_now(std::uint32_t now) {
    std::lock_guard lock(mutex_);
    now_ = now;
  }
  void add_session(const std::string& session, const std::string& authkey) {
    std::lock_guard lock(mutex_);
    sessions_[session] = authkey;
  }
  void force(const std::string& path, Forced answer, int times = 1) {
    std::lock_guard lock(mutex_);
    for (int i = 0; i < times; ++i) forced_[path].push_back(answer);
  }
  std::vector<Seen> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  Paths paths() const {
    Paths out;
    for (const Seen& s : seen()) out.push_back(s.path);
    return out;
  }

 private:
  template <typename Answer>
  void handle(const httplib::Request& q, httplib::Response& a, Answer answer) {
    std::lock_guard lock(mutex_);
    Seen s;
    s.path = q.path.substr(prefix_.size());
    s.authorization = q.has_header("Authorization") ? q.get_header_value("Authorization") : kAbsent;
    if (q.method == "POST") s.body.parse_json(q.body);
    seen_.push_back(s);
    Forced out;
    if (auto it = forced_.find(s.path); it != forced_.end() && !it->second.empty()) {
      out = it->second.front();
      it->second.pop_front();
    } else {
      out.body = answer(s);
    }
    a.status = out.status;
    if (!out.location.empty()) a.set_header("Location", out.location);
    a.set_content(out.body.to_json(), "application/json");
  }

  bool in_time(const JsonObject& body) const {
    const auto reqtime = static_cast<std::uint32_t>(body.get_int(u"reqtime"));
    return (reqtime > now_ ? reqtime - now_ : now_ - reqtime) <= 300;
  }

  JsonObject login(const Seen& s) {
    if (!in_time(s.body)) return result(u"InvalidRequestTime");
    if (utf8(s.body.get_text(u"username")) != kUser ||
        utf8(s.body.get_text(u"password")) != kPassword)
      return result(u"InvalidUserAuth", u"Wrong e-mail address or password.");
    const std::string n = std::to_string(++next_session_);
    sessions_["S" + n] = "K" + n;
    JsonObject o = result(u"OK");
    o.set_text(u"username", widen(kUser));
    o.set_text(u"userid", u"8");
    o.set_text(u"session", widen("S" + n));
    o.set_text(u"authkey", widen("K" + n));
    return o;
  }

  JsonObject token(const Seen& s) {
    const std::string scheme = "Client ";
    if (!s.authorization.starts_with(scheme)) return result(u"InvalidSession");
    const std::string session = s.authorization.substr(scheme.size());
    if (!sessions_.contains(session)) return result(u"InvalidSession");
    if (!in_time(s.body)) return result(u"InvalidRequestTime");
    const std::string token = "T" + std::to_string(++next_token_);
    tokens_[token] = session;
    JsonObject o = result(u"OK");
    o.set_text(u"token", widen(token));
    return o;
  }

  JsonObject call(const Seen& s) {
    const std::string scheme = "Client ";
    if (!s.authorization.starts_with(scheme)) return result(u"AuthRequired");
    const std::string value = s.authorization.substr(scheme.size());
    const std::size_t comma = value.find(',');
    const std::string session = value.substr(0, comma);
    if (!sessions_.contains(session)) return result(u"InvalidSession");
    if (comma == std::string::npos) return result(u"AuthRequired");
    auto it = tokens_.find(value.substr(comma + 1));
    if (it == tokens_.end() || it->second != session) return result(u"InvalidToken");
    JsonObject o = result(u"OK");
    o.set_text(u"value", u"42");
    return o;
  }

  std::string prefix_;
  test::HttpServer server_;
  mutable std::mutex mutex_;
  std::uint32_t now_ = kLocalNow;
  std::map<std::string, std::deque<Forced>> forced_;
  std::vector<Seen> seen_;
  std::map<std::string, std::string> sessions_;  // session -> authkey
  std::map<std::string, std::string> tokens_;    // token -> session
  int next_session_ = 0;
  int next_token_ = 0;
};

class TovrClientScripted : public ::testing::Test {
 protected:
  void SetUp() override { clear_proxy_environment(); }

  // A correction made just now: no request corrects the clock unless the service asks.
  test::ClockCorrectionGuard fresh_correction_{{0, static_cast<std::uint32_t>(kLocalNow)}};

  static ServiceConfig config_for(const ScriptedService& service) {
    ServiceConfig config;
    config.service_url = service.url();
    return config;
  }
  static LoginAnswer right() { return {widen(kUser), widen(kPassword)}; }

  test::FakeClock clock_{kLocalNow};
};

JsonObject account(const std::string& session, const std::string& authkey) {
  return JsonObject{{u"username", widen(kUser)},
                    {u"userid", u"8"},
                    {u"session", widen(session)},
                    {u"authkey", widen(authkey)}};
}

TEST_F(TovrClientScripted, TokenRequestSetsTheAuthorizationHeaderAndAuthToken) {
  ScriptedService service("/base/v1");
  TestClient client(config_for(service));
  client.answers = {right()};

  EXPECT_EQ(client.authed_get(u"/svc").get_text(u"value"), u"42");

  EXPECT_EQ(service.paths(), (Paths{"/svc", "/auth/client_login", "/auth/token", "/svc"}));
  const auto seen = service.seen();
  EXPECT_EQ(seen[1].authorization, kAbsent);  // the log-in carries none
  EXPECT_EQ(seen[2].authorization, "Client S1");
  EXPECT_EQ(seen[3].authorization, "Client S1,T1");
  EXPECT_EQ(client.stored.get_text(u"auth_token"), u"Client S1,T1");
  EXPECT_EQ(client.request_headers().at(u"Authorization"), u"Client S1,T1");
  EXPECT_EQ(client.authorized, 1);
  EXPECT_EQ(client.stored, (JsonObject{{u"username", widen(kUser)},
                                       {u"userid", u"8"},
                                       {u"session", u"S1"},
                                       {u"authkey", u"K1"},
                                       {u"auth_token", u"Client S1,T1"}}));

  // The signed request fields; digests pin the order of their texts.
  EXPECT_EQ(seen[1].body, (JsonObject{{u"username", widen(kUser)},
                                      {u"password", widen(kPassword)},
                                      {u"type", u"c2"},
                                      {u"client", u"com.vandrel.wallet.linux.3"},
                                      {u"reqtime", u"1700000000"},
                                      {u"digest", u"bd4b912c4afa59c13041d2071958682362aba3fa"}}));
  EXPECT_EQ(seen[2].body, (JsonObject{{u"service", u"wallet"},
                                      {u"reqtime", u"1700000000"},
                                      {u"digest", u"dc4cf8e465650240005d1d2dd0c25e493e6d8e3f"}}));
}

TEST_F(TovrClientScripted, RecoveryFromAuthenticationErrors) {
  struct Case {
    const char* what;
    JsonObject stored;
    const char16_t* header;  // Authorization before the call; nullptr: none
    Paths expected;
    std::size_t questions;
  };
  const Case cases[] = {
      {"no header: a token", account("S0", "K0"), nullptr, {"/svc", "/auth/token", "/svc"}, 0},
      {"session without token: a token",
       account("S0", "K0"),
       u"Client S0",
       {"/svc", "/auth/token", "/svc"},
       0},
      {"stale token: a new one",
       account("S0", "K0"),
       u"Client S0,T-stale",
       {"/svc", "/auth/token", "/svc"},
       0},
      {"token refused for a gone session: log in first",
       account("S-gone", "K"),
       nullptr,
       {"/svc", "/auth/token", "/auth/client_login", "/auth/token", "/svc"},
       1},
      {"gone session: log in",
       account("S-gone", "K"),
       u"Client S-gone,T9",
       {"/svc", "/auth/client_login", "/auth/token", "/svc"},
       1},
      {"no account: log in", {}, nullptr, {"/svc", "/auth/client_login", "/auth/token", "/svc"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedService service;
    service.add_session("S0", "K0");
    TestClient client(config_for(service));
    client.stored = c.stored;
    client.answers = {right()};
    if (c.header) client.set_header(u"Authorization", c.header);

    EXPECT_EQ(client.authed_get(u"/svc").get_text(u"value"), u"42");
    EXPECT_EQ(service.paths(), c.expected);
    const auto questions = client.login_questions();
    ASSERT_EQ(questions.size(), c.questions);
    // The log-in dialog opens with the stored user name and an empty password.
    if (c.questions) {
      EXPECT_EQ(questions[0],
                (JsonObject{{u"username", c.stored.get_text(u"username")}, {u"password", u""}}));
    }
    const auto last = service.seen().back();
    EXPECT_EQ(widen(last.authorization), client.stored.get_text(u"auth_token"));
    // A fresh service hands out T1 first, for the stored or the new session.
    EXPECT_EQ(last.authorization, "Client " + utf8(client.stored.get_text(u"session")) + ",T1");
    EXPECT_EQ(client.stored.get_text(u"session"), c.questions ? u"S1" : u"S0");
  }
}

TEST_F(TovrClientScripted, ServerMessageIsShownAndTheRequestRepeated) {
  const std::u16string text =
      u"Maintenance\vScheduled update\vThe service restarts at "
      u"six.\vOK$OK\vMore$Visit@https://example.com/m";
  const JsonObject shown{{u"reason", u"Maintenance"},
                         {u"title", u"Scheduled update"},
                         {u"message", u"The service restarts at six."},
                         {u"action0", u"OK$OK"},
                         {u"action1", u"More$Visit@https://example.com/m"}};
  const Paths normal{"/svc", "/auth/client_login", "/auth/token", "/svc"};
  for (const std::string path : {"/svc", "/auth/client_login", "/auth/token"}) {
    SCOPED_TRACE(path);
    ScriptedService service;
    service.force(path, {result(u"ServerMessage", text)});
    TestClient client(config_for(service));
    client.answers = {right()};

    EXPECT_EQ(client.authed_get(u"/svc").get_text(u"value"), u"42");
    ASSERT_EQ(client.questions.size(), 2u);
    EXPECT_EQ(client.questions[0].type, path == "/svc" ? u"server_message" : u"login");
    const auto& message = client.questions[path == "/svc" ? 0 : 1];
    EXPECT_EQ(message.type, u"server_message");
    EXPECT_EQ(message.object, shown);
    EXPECT_FALSE(message.object.has(u"action2"));
    // The same flow with that one request sent twice.
    Paths expected = normal;
    expected.insert(std::find(expected.begin(), expected.end(), path), path);
    EXPECT_EQ(service.paths(), expected);
  }
}

TEST_F(TovrClientScripted, InvalidRequestTimeIsMeasuredAndRetriedOnce) {
  constexpr std::uint32_t kAhead = 5000;  // the service's clock runs this far ahead
  struct Case {
    const char* what;
    JsonObject stored;
    std::string forced_path;  // answered "InvalidRequestTime" twice; empty: none
    Paths expected;
    bool succeeds;
  };
  const Case cases[] = {
      {"log-in",
       {},
       "",
       {"/svc", "/auth/client_login", "/time/utc_now", "/auth/client_login", "/auth/token", "/svc"},
       true},
      {"token",
       account("S0", "K0"),
       "",
       {"/svc", "/auth/token", "/time/utc_now", "/auth/token", "/svc"},
       true},
      {"log-in twice",
       {},
       "/auth/client_login",
       {"/svc", "/auth/client_login", "/time/utc_now", "/auth/client_login"},
       false},
      {"token twice",
       account("S0", "K0"),
       "/auth/token",
       {"/svc", "/auth/token", "/time/utc_now", "/auth/token"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clock::set_correction({0, static_cast<std::uint32_t>(kLocalNow)});
    ScriptedService service;
    service.add_session("S0", "K0");
    service.set_now(static_cast<std::uint32_t>(kLocalNow) + kAhead);
    if (!c.forced_path.empty())
      service.force(c.forced_path, {result(u"InvalidRequestTime", u"Check your clock.")}, 2);
    TestClient client(config_for(service));
    client.stored = c.stored;
    client.answers = {right()};

    if (c.succeeds) {
      EXPECT_EQ(client.authed_get(u"/svc").get_text(u"value"), u"42");
    } else {
      try {
        client.authed_get(u"/svc");
        ADD_FAILURE() << "no error";
      } catch (const ServiceError& e) {
        EXPECT_EQ(e.class_name(), u"ServiceError");
        EXPECT_EQ(e.code(), u"InvalidRequestTime");
        EXPECT_EQ(e.message(), u"Check your clock.");
      }
    }
    EXPECT_EQ(service.paths(), c.expected);
    // The offset is measured against the service's answer: exact, as both clocks stand still.
    EXPECT_EQ(clock::correction(),
              (clock::Correction{static_cast<std::int32_t>(kAhead),
                                 static_cast<std::uint32_t>(kLocalNow) + kAhead}));
    EXPECT_EQ(clock::adjusted_now(), static_cast<std::uint32_t>(kLocalNow) + kAhead);
  }
}

TEST_F(TovrClientScripted, ADayOldCorrectionIsRenewedBeforeLoggingIn) {
  ScriptedService service;
  service.set_now(static_cast<std::uint32_t>(kLocalNow) - 30);
  clock::set_correction({0, static_cast<std::uint32_t>(kLocalNow) - 86'400});
  TestClient client(config_for(service));
  client.answers = {right()};
  EXPECT_EQ(client.authed_get(u"/svc").get_text(u"value"), u"42");
  // Measured once before the log-in; the token request finds it fresh.
  EXPECT_EQ(service.paths(),
            (Paths{"/svc", "/time/utc_now", "/auth/client_login", "/auth/token", "/svc"}));
  EXPECT_EQ(clock::correction().offset, -30);
  EXPECT_EQ(service.seen()[2].body.get_text(u"reqtime"),
            to_decimal(static_cast<std::uint32_t>(kLocalNow - 30)));
}

TEST_F(TovrClientScripted, AnswerMustBeDeclaredAsExactlyJson) {
  struct Case {
    std::optional<std::string> content_type;  // nullopt: no Content-Type header at all
    bool accepted;
  };
  const Case cases[] = {
      {"application/json", true},
      {std::nullopt, true},  // read as JSON
      {"application/json; charset=utf-8", false},
      {"application/json;charset=UTF-8", false},
      {"Application/JSON", false},
      {"text/html", false},
  };
  // A raw responder: an HTTP library would add a Content-Type of its own.
  std::mutex mutex;
  std::optional<std::string> content_type;
  test::RawServer server([&](test::RawConnection& connection, const test::Event&) {
    if (connection.read_request().empty()) return;
    const std::string body = result(u"OK", u"fine").to_json();
    std::string head =
        "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\n";
    {
      std::lock_guard lock(mutex);
      if (content_type) head += "Content-Type: " + *content_type + "\r\n";
    }
    connection.send(head + "\r\n" + body);
  });
  ServiceConfig config;
  config.service_url = widen("http://127.0.0.1:" + std::to_string(server.port()));
  TestClient client(config);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.content_type.value_or("(none)"));
    {
      std::lock_guard lock(mutex);
      content_type = c.content_type;
    }
    JsonObject answer;
    if (c.accepted) {
      client.service_call(u"GET", u"/svc", {}, answer);
      EXPECT_EQ(answer, result(u"OK", u"fine"));
      EXPECT_EQ(client.response_headers().contains(u"Content-Type"), c.content_type.has_value());
    } else {
      try {
        client.service_call(u"GET", u"/svc", {}, answer);
        ADD_FAILURE() << "accepted";
      } catch (const ClientError& e) {
        EXPECT_EQ(e.code(), u"InvalidEncoding");
        EXPECT_EQ(e.message(), u"Server response encoded incorrectly");
      }
    }
  }
}

TEST_F(TovrClientScripted, OtherAnswersEndInServiceError) {
  struct Case {
    const char* what;
    Forced answer;
    const char16_t* code;
    const char16_t* message;
  };
  const Case cases[] = {
      {"an error code",
       {result(u"TooLarge", u"The request is too large.")},
       u"TooLarge",
       u"The request is too large."},
      {"a log-in code outside the log-in", {result(u"InvalidUserAuth")}, u"InvalidUserAuth", u""},
      {"OK with another status", {result(u"OK"), 500}, u"OK", u""},
      {"no result code", {JsonObject{{u"res_mesg", u"?"}}}, u"", u"?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedService service;
    service.add_session("S0", "K0");
    service.force("/svc", c.answer);
    TestClient client(config_for(service));
    client.stored = account("S0", "K0");
    try {
      client.authed_get(u"/svc");
      ADD_FAILURE() << "no error";
    } catch (const ServiceError& e) {
      EXPECT_EQ(e.code(), c.code);
      EXPECT_EQ(e.message(), c.message);
    }
    EXPECT_EQ(service.paths(), Paths{"/svc"});
  }
}

TEST_F(TovrClientScripted, AnotherAccountLeavesTheStoredStateUnchanged) {
  ScriptedService service;
  TestClient client(config_for(service));
  client.stored = JsonObject{{u"username", u"old@example.com"},
                             {u"userid", u"7"},
                             {u"session", u"S-old"},
                             {u"authkey", u"K-old"},
                             {u"auth_token", u"Client S-old,T-old"}};
  const JsonObject before = client.stored;
  client.set_header(u"Authorization", before.get_text(u"auth_token"));
  client.answers = {right()};  // the user enters the credentials of account 8

  try {
    client.authed_get(u"/svc");
    ADD_FAILURE() << "no error";
  } catch (const wallet::WalletError& e) {
    EXPECT_EQ(e.code(), u"AccountDifferent");
  }
  EXPECT_EQ(client.stored, before);
  EXPECT_EQ(client.authorized, 0);
  // No token was requested for the other account.
  EXPECT_EQ(service.paths(), (Paths{"/svc", "/auth/client_login"}));
}

TEST_F(TovrClientScripted, CanceledLogInEndsTheCall) {
  ScriptedService service;
  TestClient client(config_for(service));
  client.answers = {{u"user@example.com", u"wrong"}, {u"", u"", true}};
  EXPECT_THROW(client.authed_get(u"/svc"), OperationCanceled);
  const auto questions = client.login_questions();
  ASSERT_EQ(questions.size(), 2u);
  EXPECT_FALSE(questions[0].has(u"last_login_failed"));
  EXPECT_EQ(questions[1].get_text(u"last_login_failed"), u"true");
  EXPECT_EQ(service.paths(), (Paths{"/svc", "/auth/client_login"}));
  EXPECT_TRUE(client.stored.empty());
}

// The log-in goes over HTTPS when the client talks plain HTTP to another machine. The request
// is stopped before it leaves, so nothing is contacted.
class LoginTransportProbe : public TestClient {
 public:
  using TestClient::TestClient;
  http::Scheme scheme_seen = http::Scheme::kHttp;
  std::int32_t port_seen = 0;

 protected:
  void before_request() override {
    scheme_seen = scheme();
    port_seen = port();
    throw OperationCanceled();
  }
};

TEST_F(TovrClientScripted, SecureLogInSwitchesToHttpsForTheLogInOnly) {
  struct Case {
    const char* what;
    const char16_t* host;
    bool secure_login;
    http::Scheme expected;
    std::int32_t expected_port;
  };
  const Case cases[] = {
      {"another machine", u"sync.example.com", true, http::Scheme::kHttps, 443},
      {"secure log-in off", u"sync.example.com", false, http::Scheme::kHttp, 8080},
      {"loopback development service", u"127.0.0.1", true, http::Scheme::kHttp, 8080},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoginTransportProbe client;
    client.set_host(c.host, 8080, http::Scheme::kHttp);
    client.set_secure_login(c.secure_login);
    client.answers = {right()};
    EXPECT_THROW(client.login(), OperationCanceled);
    EXPECT_EQ(client.scheme_seen, c.expected);
    EXPECT_EQ(client.port_seen, c.expected_port);
    // Back where it was, also after the failed request.
    EXPECT_EQ(client.scheme(), http::Scheme::kHttp);
    EXPECT_EQ(client.host(), c.host);
    EXPECT_EQ(client.port(), 8080);
  }
}

// The protocol never redirects: a redirect is an error, and nothing of the request (least of all
// the password of a log-in) goes to the server it points at; the client stays on its service.
TEST_F(TovrClientScripted, ARedirectIsAnErrorAndNothingFollowsIt) {
  ScriptedService service;
  ScriptedService elsewhere;
  for (int status : {301, 302, 303, 307, 308}) {
    SCOPED_TRACE(status);
    TestClient client(config_for(service));
    client.answers = {right()};
    service.force("/auth/client_login",
                  {result(u"OK"), status, utf8(elsewhere.url()) + "/auth/client_login"});
    try {
      client.authed_get(u"/svc");
      ADD_FAILURE() << "no error";
    } catch (const http::HttpUnexpectedResponse& e) {
      EXPECT_EQ(e.status(), status);
    }
    EXPECT_EQ(client.host(), u"127.0.0.1");
    EXPECT_EQ(client.port(), config_for(service).endpoint().port);
  }
  EXPECT_TRUE(elsewhere.seen().empty());
}

}  // namespace
}  // namespace tovr::service
