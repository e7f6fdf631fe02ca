// The session's threads against scripted loopback servers: proxy credentials through the
// session's questions, and an update check that never involves the account.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

#include "core/base64.h"
#include "core/clock.h"
#include "core/text.h"
#include "session_test_support.h"
#include "support/http_server.h"

namespace tovr::wallet::test {
namespace {

service::ServiceConfig loopback_config(int port) {
  service::ServiceConfig c;
  c.service_url = u"http://127.0.0.1:" + to_decimal(static_cast<std::uint32_t>(port));
  return c;
}

class ProxyCredentials : public ::testing::Test {
 protected:
  const std::string good_pair = "proxy-user:pa:ss";  // a password may hold colons

  void SetUp() override {
    clear_proxy_environment();
    clock::set_correction({});
    // A forward proxy that insists on Basic credentials and then answers the time itself.
    proxy.routes().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      if (req.get_header_value("Proxy-Authorization") !=
          "Basic " + to_system_utf8(service::base64_encode(good_pair))) {
        ++refusals;
        res.status = 407;
        res.set_header("Proxy-Authenticate", "Basic realm=\"office\"");
        res.set_content("authenticate first", "text/plain");
        return;
      }
      res.set_content(R"({"res_code":"OK","res_mesg":"","utc_now":"1700000000"})",
                      "application/json");
    });
    proxy.start();
    ::setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(proxy.port())).c_str(), 1);
  }
  void TearDown() override {
    clear_proxy_environment();
    finish_threads();
    clock::set_correction({});
  }

  std::atomic<int> refusals{0};
  tovr::test::HttpServer proxy;
};

TEST_F(ProxyCredentials, AskedOnRefusalAndStored) {
  const std::u16string good = service::base64_encode(good_pair);
  struct Case {
    const char* what;
    std::string stored_state;
    std::optional<std::deque<Answer>> answers;  // unset: a session without user interface
    int end;
    std::vector<JsonObject> questions;
    int refusals;
  };
  const Case cases[] = {
      {"asked, then stored",
       "",
       std::deque<Answer>{{Answer::kCredentials, u"proxy-user", u"pa:ss"}},
       status::kFinished,
       {{{u"username", u""}, {u"password", u""}}},
       1},
      {"asked again with what was refused",
       "",
       std::deque<Answer>{{Answer::kCredentials, u"proxy-user", u"wrong"},
                          {Answer::kCredentials, u"proxy-user", u"pa:ss"}},
       status::kFinished,
       {{{u"username", u""}, {u"password", u""}},
        {{u"username", u"proxy-user"}, {u"password", u"wrong"}}},
       2},
      {"stored ones used without asking",
       R"({"proxy_auth":")" + to_system_utf8(good) + "\"}",
       std::nullopt,
       status::kFinished,
       {},
       1},
      {"canceled",
       "",
       std::deque<Answer>{Answer::cancel()},
       status::kCanceled,
       {{{u"username", u""}, {u"password", u""}}},
       1},
      {"no user interface",
       "",
       std::nullopt,
       status::kFailed,
       {{{u"username", u""}, {u"password", u""}}},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    refusals = 0;
    TestSession s(loopback_config(proxy.port()));
    s.stored_state = c.stored_state;
    s.proxy_answers = c.answers;
    s.set_status_mask(0b111);
    s.start();
    s.start_task(Session::kIdleNetIndex, u"adjust_time", {});
    ASSERT_EQ(s.wait_task_end(Session::kIdleNetIndex), c.end)
        << to_system_utf8(s.error(Session::kIdleNetIndex).full_text());
    EXPECT_EQ(s.questions_of(u"proxy_auth"), c.questions);
    EXPECT_EQ(refusals.load(), c.refusals);
    if (c.end == status::kFinished) {
      EXPECT_EQ(s.auth_state().get_text(u"proxy_auth"), good);
      s.save_auth_state_now();
      ASSERT_FALSE(s.saved_states.empty());
      EXPECT_NE(s.saved_states.back().find(to_system_utf8(good)), std::string::npos);
    } else {
      EXPECT_FALSE(s.auth_state().has(u"proxy_auth"));
    }
    if (c.end == status::kFailed) {
      EXPECT_EQ(describe(s.error(Session::kIdleNetIndex)), "HttpProxyError/AuthRequired");
    }
    s.stop();
  }
}

TEST(UpdateCheck, NeverInvolvesTheAccount) {
  clear_proxy_environment();
  struct Seen {
    std::mutex mutex;
    std::vector<std::string> authorization;
  } seen;
  std::string answer;
  std::mutex answer_mutex;
  tovr::test::HttpServer service;
  service.routes().Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
    {
      std::lock_guard lock(seen.mutex);
      seen.authorization.push_back(
          req.has_header("Authorization") ? req.get_header_value("Authorization") : "<none>");
    }
    std::lock_guard lock(answer_mutex);
    res.set_content(answer, "application/json");
  });
  service.start();

  struct Case {
    const char* what;
    std::string answer;
    int end;
    std::string error;
  };
  const Case cases[] = {
      {"an update",
       R"({"res_code":"OK","res_mesg":"","version":"2.0.1","updated_at":"5",)"
       R"("image_url":"http://127.0.0.1/u.run"})",
       status::kFinished, ""},
      {"asked for an account", R"({"res_code":"AuthRequired","res_mesg":""})", status::kFailed,
       "ServiceError/AuthRequired"},
      {"nothing published", R"({"res_code":"NoUpdate","res_mesg":"none"})", status::kFailed,
       "ServiceError/NoUpdate"},
      {"an answer without version",
       R"({"res_code":"OK","res_mesg":"","image_url":"x",)"
       R"("updated_at":"5"})",
       status::kFailed, "ClientError/ParameterRequired"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      std::lock_guard lock(answer_mutex);
      answer = c.answer;
    }
    TestSession s(loopback_config(service.port()));
    // A signed-in wallet whose token the check must not send.
    s.stored_state = R"({"username":"a@example.com","userid":"3","session":"s","authkey":"k",)"
                     R"("auth_token":"Client s,t"})";
    s.set_status_mask(0b101);
    s.start();
    s.check_new_version(11);
    EXPECT_EQ(s.wait_task_end(Session::kAutoUpdateIndex), c.end);
    EXPECT_EQ(s.status_codes(Session::kAutoUpdateIndex), (std::vector<int>{0, 1, c.end}));
    EXPECT_EQ(s.error(Session::kAutoUpdateIndex).is_empty()
                  ? ""
                  : describe(s.error(Session::kAutoUpdateIndex)),
              c.error);
    EXPECT_TRUE(s.questions.empty());
    EXPECT_EQ(s.version_checks.size(), c.end == status::kFinished ? 1u : 0u);
    if (!s.version_checks.empty()) {
      EXPECT_EQ(s.version_checks[0].version, u"2.0.1");
      EXPECT_EQ(s.version_checks[0].cookie, 11);
    }
    s.stop();
    finish_threads();
  }
  std::lock_guard lock(seen.mutex);
  EXPECT_EQ(seen.authorization, std::vector<std::string>(4, "<none>"));
}

}  // namespace
}  // namespace tovr::wallet::test
