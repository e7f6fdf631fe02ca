#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "core/text.h"
#include "http_test_util.h"
#include "service/http_client.h"
#include "support/http_server.h"
#include "support/process_state.h"
#include "support/temp_dir.h"

namespace tovr::http {
namespace {

using test::Event;
using test::HttpServer;
using test::RawConnection;
using test::RawServer;
using testing::clear_proxy_environment;
using testing::credentials;
using testing::RecordingClient;
using testing::RequestLog;

const std::string kGoodPair = "user:pa:ss";  // a password may hold colons

/// Asks for Basic credentials once per request and hands out the ones it was given.
class AskingClient : public RecordingClient {
 public:
  using RecordingClient::RecordingClient;
  int asked = 0;
  std::u16string answer = credentials(kGoodPair);

 protected:
  void get_proxy_credentials(std::u16string& current) override {
    ++asked;
    current = answer;
  }
};

class HttpProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clear_proxy_environment();
    // A forward proxy: answers itself for any absolute-form target once authenticated.
    proxy_.routes().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      proxy_log_.add(req);
      if (!challenge_.empty() && req.get_header_value("Proxy-Authorization") !=
                                     "Basic " + to_system_utf8(credentials(kGoodPair))) {
        res.status = 407;
        res.set_header("Proxy-Authenticate", challenge_);
        res.set_content("authenticate first", "text/plain");
        return;
      }
      res.set_content("via proxy " + req.target, "text/plain");
    });
    proxy_.start();
    origin_.routes().Get("/direct", [this](const httplib::Request& req, httplib::Response& res) {
      origin_log_.add(req);
      res.set_content("direct", "text/plain");
    });
    origin_.start();
    proxy_variable_.emplace("http_proxy", "http://127.0.0.1:" + std::to_string(proxy_.port()));
  }

  std::string challenge_ = "Basic realm=\"tovrin\"";
  RequestLog proxy_log_, origin_log_;
  HttpServer proxy_, origin_;
  std::optional<test::EnvironmentGuard> proxy_variable_;
};

TEST_F(HttpProxyTest, BasicChallengeAsksForCredentialsAndRetries) {
  AskingClient client;
  client.set_host(u"origin.test", 8080, Scheme::kHttp);  // only the proxy resolves it
  ASSERT_TRUE(client.request(u"GET", u"/page"));
  EXPECT_EQ(client.response_body(), "via proxy http://origin.test:8080/page");
  EXPECT_EQ(client.asked, 1);
  EXPECT_EQ(client.proxy_credentials(), credentials(kGoodPair));
  auto seen = proxy_log_.all();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].header("Proxy-Authorization"), "<absent>");
  EXPECT_EQ(seen[1].header("Proxy-Authorization"),
            "Basic " + to_system_utf8(credentials(kGoodPair)));

  // Stored credentials serve the next request without asking.
  ASSERT_TRUE(client.request(u"GET", u"/again"));
  EXPECT_EQ(client.asked, 1);
  EXPECT_EQ(proxy_log_.size(), 3u);
}

TEST_F(HttpProxyTest, DownloadThroughTheProxyHoldsOnlyTheFinalBody) {
  test::TempDir dir;
  AskingClient client;
  client.set_temp_dir(from_system_utf8(dir.path()));
  const std::u16string file = client.download_url(u"http://origin.test/files/setup.exe",
                                                  from_system_utf8(dir.file("{{name}}")));
  EXPECT_EQ(client.asked, 1);
  EXPECT_EQ(test::read_file(to_system_utf8(file)), "via proxy http://origin.test/files/setup.exe");
}

TEST_F(HttpProxyTest, WrongCredentialsAreAskedForAgain) {
  AskingClient client;
  client.answer = credentials("user:wrong");
  client.set_host(u"origin.test", 80, Scheme::kHttp);
  client.on_report = [&](int kind) {
    // The owner gives up (as a user closing the dialog would) on the third attempt.
    if (kind == progress::kAttempt && client.asked == 2) throw OperationCanceled();
  };
  EXPECT_THROW(client.request(u"GET", u"/page"), OperationCanceled);
  EXPECT_EQ(proxy_log_.size(), 2u);
  EXPECT_EQ(proxy_log_.last().header("Proxy-Authorization"),
            "Basic " + to_system_utf8(credentials("user:wrong")));
}

TEST_F(HttpProxyTest, ChallengesThatCannotBeAnswered) {
  struct Case {
    std::string challenge;
    bool asking_client;
    std::u16string code;
  };
  const Case cases[] = {
      {"Basic realm=\"x\"", false, u"AuthRequired"},  // the default hook has no credentials
      {"NTLM", true, u"UnsupportedAuthMethod"},
      {"Negotiate, NTLM", true, u"UnsupportedAuthMethod"},
      {"basic realm=\"x\"", true, u"UnsupportedAuthMethod"},  // the scheme is matched exactly
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.challenge);
    challenge_ = c.challenge;
    AskingClient asking;
    RecordingClient plain;
    HttpClient& client = c.asking_client ? static_cast<HttpClient&>(asking) : plain;
    client.set_host(u"origin.test", 80, Scheme::kHttp);
    try {
      client.request(u"GET", u"/page");
      ADD_FAILURE() << "passed the proxy";
    } catch (const HttpProxyError& e) {
      EXPECT_EQ(e.code(), c.code);
      EXPECT_FALSE(e.message().empty());
    }
    EXPECT_EQ(asking.asked, 0);
    EXPECT_FALSE(client.busy());
  }
}

TEST_F(HttpProxyTest, NoProxyListGoesDirect) {
  std::optional<test::EnvironmentGuard> no_proxy(std::in_place, "no_proxy", "127.0.0.1");
  RecordingClient client;
  client.set_host(u"127.0.0.1", origin_.port(), Scheme::kHttp);
  ASSERT_TRUE(client.request(u"GET", u"/direct"));
  EXPECT_EQ(client.response_body(), "direct");
  EXPECT_EQ(origin_log_.size(), 1u);
  EXPECT_EQ(proxy_log_.size(), 0u);

  no_proxy.reset();
  EXPECT_THROW(client.request(u"GET", u"/direct"), HttpProxyError);  // through the proxy now
  EXPECT_EQ(origin_log_.size(), 1u);
  EXPECT_EQ(proxy_log_.size(), 1u);
}

TEST(HttpProxyTunnel, RefusedTunnelIsAnsweredLikeAPlain407) {
  clear_proxy_environment();
  // A proxy for HTTPS that refuses the tunnel: Basic first, then only NTLM.
  std::vector<std::string> connects;  // written by the server thread, read after it stopped
  {
    RawServer proxy([&](RawConnection& c, const Event&) {
      std::string request = c.read_request();
      if (request.empty()) return;
      connects.push_back(request);
      const char* scheme = connects.size() == 1 ? "Basic realm=\"t\"" : "NTLM";
      c.send(std::string("HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: ") +
             scheme + "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
    });
    const test::EnvironmentGuard https_proxy("https_proxy",
                                             "http://127.0.0.1:" + std::to_string(proxy.port()));
    AskingClient client;
    client.set_host(u"secure.test", -1, Scheme::kHttps);
    try {
      client.request(u"GET", u"/");
      ADD_FAILURE() << "passed the proxy";
    } catch (const HttpProxyError& e) {
      EXPECT_EQ(e.code(), u"UnsupportedAuthMethod");
    }
    EXPECT_EQ(client.asked, 1);
  }
  ASSERT_EQ(connects.size(), 2u);
  EXPECT_TRUE(connects[0].starts_with("CONNECT secure.test:443 HTTP/1.1\r\n"));
  EXPECT_EQ(connects[0].find("Proxy-Authorization"), std::string::npos);
  EXPECT_NE(
      connects[1].find("Proxy-Authorization: Basic " + to_system_utf8(credentials(kGoodPair))),
      std::string::npos);
}

}  // namespace
}  // namespace tovr::http
