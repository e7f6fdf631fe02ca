/*
 * Tests HttpClient against local httplib servers, one plain and one TLS, and against raw socket
 * servers that send hand-written bytes. The fixture registers the same routes on both servers, and
 * most routes record each request in a shared RequestLog. Each test drives the client and then
 * compares that log with the client's own view: status, headers, the redirect list and the
 * progress reports. Two Events coordinate with the /hold route: entered_ says a request has
 * reached the server and release_ lets it answer. Later suites cover transport failures and
 * certificate trust without the fixture.
 */
#include "service/http_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "core/clock.h"
#include "core/file.h"
#include "core/text.h"
#include "http_test_util.h"
#include "service/network_state.h"
#include "support/event.h"
#include "support/http_server.h"
#include "support/network_state_guard.h"
#include "support/temp_dir.h"
#include "support/test_certificates.h"

namespace tovr::http {
namespace {

using namespace std::chrono_literals;
using test::Event;
using test::HttpServer;
using test::RawConnection;
using test::RawServer;
using testing::clear_proxy_environment;
using testing::RecordingClient;
using testing::RequestLog;
using testing::SeenRequest;

// The /slow route serves four 1000-byte pieces; tests compare the body size and the final progress
// report against this total.
constexpr std::size_t kSlowSize = 4000;

class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clear_proxy_environment();
    add_routes(server_.routes());
    add_routes(tls_.routes());
    server_.start();
    tls_.start();
  }
  // Frees any /hold handler still waiting, which would otherwise sit until its 30 s limit while
  // the servers shut down.
  void TearDown() override { release_.set(); }

  // The same routes on the plain and the TLS server.
  void add_routes(httplib::Server& r) {
    // Logs the request and answers with a custom header and the two-byte body "ok", so tests can
    // check the request sent and the response kept.
    auto echo = [this](const httplib::Request& req, httplib::Response& res) {
      log_.add(req);
      res.set_header("x-custom-header", "v");
      res.set_content("ok", "text/plain");
    };
    r.Get("/echo", echo).Post("/echo", echo).Put("/echo", echo).Delete("/echo", echo);
    r.Get("/dir/.*", echo);
    // Answers with the number taken from the path, e.g. /status/404 gives 404 with body "status";
    // nothing is logged.
    r.Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      res.status = std::stoi(req.matches[1]);
      res.set_content("status", "text/plain");
    });
    // Each hop redirects to the next lower number, e.g. /hop/2 → /hop/1 → /hop/0 → "landed", so
    // /hop/n logs n + 1 requests.
    r.Get(R"(/hop/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
      log_.add(req);
      int left = std::stoi(req.matches[1]);
      if (left == 0) return res.set_content("landed", "text/plain");
      res.status = 302;
      res.set_header("Location", "/hop/" + std::to_string(left - 1));
      res.set_content("moved", "text/plain");
    });
    r.Post("/see-other", [](const httplib::Request&, httplib::Response& res) {
      res.status = 303;
      res.set_header("Location", "/landing");
    });
    r.Post("/temporary", [](const httplib::Request&, httplib::Response& res) {
      res.status = 307;
      res.set_header("Location", "landing");  // relative to the request's folder
    });
    r.Get("/no-location",
          [](const httplib::Request&, httplib::Response& res) { res.status = 302; });
    // The number in the path is a port, so the 307 sends the POST to an HTTPS server other than
    // the one asked.
    r.Post(R"(/moved-body/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      res.status = 307;
      res.set_header("Location", "https://127.0.0.1:" + std::string(req.matches[1]) + "/there");
    });
    // Redirects to whatever URL the "to" query parameter names, so a test picks the scheme, host
    // and port of the target.
    r.Get("/away", [](const httplib::Request& req, httplib::Response& res) {
      res.status = 302;
      res.set_header("Location", req.get_param_value("to"));
    });
    auto landing = [this](const httplib::Request& req, httplib::Response& res) {
      log_.add(req);
      res.set_content("landed", "text/plain");
    };
    r.Get("/landing", landing).Post("/landing", landing);
    // Signals entered_ as soon as the request arrives, then blocks until release_ is set or 30 s
    // pass, keeping the client busy meanwhile.
    r.Get("/hold", [this](const httplib::Request&, httplib::Response& res) {
      entered_.set();
      release_.wait_for(30s);
      res.set_content("held", "text/plain");
    });
    r.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
      // The content provider is called with growing offsets; the first piece goes out at once and
      // each later one after 300 ms, about 900 ms in all.
      res.set_content_provider(kSlowSize, "application/octet-stream",
                               [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 // Paced so that several progress slices see it move.
                                 if (offset > 0) std::this_thread::sleep_for(300ms);
                                 // The letter comes from the offset: 0 → 'a', 1000 → 'b', 2000 →
                                 // 'c', 3000 → 'd'; the streaming test checks that the last
                                 // thousand bytes are all 'd'.
                                 std::string piece(1000, char('a' + offset / 1000));
                                 sink.write(piece.data(), piece.size());
                                 return true;
                               });
    });
  }

  void point(HttpClient& client) const {
    client.set_host(u"127.0.0.1", server_.port(), Scheme::kHttp);
  }
  // Redirects are followed over HTTPS only.
  void point_tls(HttpClient& client) const {
    // Trusting the generated authority lets the client accept tls_'s certificate.
    client.set_ca_file(from_system_utf8(certs_.ca_file));
    client.set_host(u"127.0.0.1", tls_.port(), Scheme::kHttps);
  }

  RequestLog log_;
  Event entered_, release_;
  HttpServer server_;
  test::TempDir cert_dir_;
  // Declared before tls_, so the certificate files exist when tls_ is constructed from them.
  test::TestCertificates certs_ = test::make_test_certificates(cert_dir_.path());
  HttpServer tls_{certs_.server_cert, certs_.server_key};
};

// Each case sends one method with the override option on or off and compares the method seen on
// the wire, the override header and the body; e.g. PUT with the override goes out as POST carrying
// the header "PUT", while POST itself gets no header.
TEST_F(HttpClientTest, PutAndDeleteGoOutAsPostWithOverrideHeader) {
  struct Case {
    std::u16string method;
    bool override_on;
    std::string wire_method, override_header;
  };
  const Case cases[] = {
      {u"PUT", true, "POST", "PUT"},
      {u"DELETE", true, "POST", "DELETE"},
      {u"POST", true, "POST", "<absent>"},
      {u"PUT", false, "PUT", "<absent>"},
      {u"DELETE", false, "DELETE", "<absent>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(to_system_utf8(c.method) + (c.override_on ? " with override" : " plain"));
    // A fresh client for each case, so the option given at construction is the only difference
    // between cases.
    RecordingClient client({.timeout_seconds = 30, .method_override = c.override_on});
    point(client);
    ASSERT_TRUE(client.request(c.method, u"/echo", "k=v"));
    SeenRequest seen = log_.last();
    EXPECT_EQ(seen.method, c.wire_method);
    EXPECT_EQ(seen.header("X-Http-Method-Override"), c.override_header);
    EXPECT_EQ(seen.body, "k=v");
    // verb() reports the method that went on the wire, method() the one the caller asked for.
    EXPECT_EQ(client.verb(), widen(c.wire_method));
    EXPECT_EQ(client.method(), c.method);

    // The header does not outlive the request that needed it.
    ASSERT_TRUE(client.request(u"GET", u"/echo"));
    EXPECT_EQ(log_.last().method, "GET");
    EXPECT_EQ(log_.last().header("X-Http-Method-Override"), "<absent>");
    EXPECT_FALSE(client.request_headers().contains(u"X-Http-Method-Override"));
  }
}

TEST_F(HttpClientTest, BodiesQueriesAndEncodedPaths) {
  RecordingClient client;
  point(client);

  ASSERT_TRUE(client.request(u"POST", u"/echo", "a=1&b=2"));
  SeenRequest seen = log_.last();
  // Form encoding is the default Content-Type for a POST body; "<absent>" is what the log gives
  // for a header that was not sent.
  EXPECT_EQ(seen.header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(seen.body, "a=1&b=2");
  EXPECT_EQ(seen.header("User-Agent"), "Tovrin");
  EXPECT_EQ(seen.header("Expect"), "<absent>");

  // A lower-case key still replaces the default Content-Type, as the next request shows.
  client.set_header(u"content-type", u"application/json");
  client.set_user_agent(u"Tovrin Wallet (test)");
  ASSERT_TRUE(client.request(u"POST", u"/echo", "{}"));
  EXPECT_EQ(log_.last().header("Content-Type"), "application/json");
  EXPECT_EQ(log_.last().header("User-Agent"), "Tovrin Wallet (test)");

  client.remove_header(u"Content-Type");
  // With no Content-Type and no body, the POST still states a length of zero.
  ASSERT_TRUE(client.request(u"POST", u"/echo"));
  EXPECT_EQ(log_.last().header("Content-Type"), "<absent>");
  EXPECT_EQ(log_.last().header("Content-Length"), "0");

  // A GET never sends a body: it becomes the query.
  ASSERT_TRUE(client.request(u"GET", u"/echo", "x=1&y=a+b"));
  seen = log_.last();
  EXPECT_EQ(seen.target, "/echo?x=1&y=a+b");
  EXPECT_EQ(seen.body, "");
  EXPECT_EQ(seen.header("Content-Length"), "<absent>");
  EXPECT_EQ(client.target(), "/echo?x=1&y=a+b");

  // Parameters go out sorted by name (n before q), UTF-8 encoded with lower-case escapes and a
  // space as '+', e.g. "é &" → "%c3%a9+%26".
  ASSERT_TRUE(client.get_with_params(u"/echo", {{u"q", u"\u00e9 &"}, {u"n", u"1"}}));
  seen = log_.last();
  EXPECT_EQ(seen.target, "/echo?n=1&q=%c3%a9+%26");
  EXPECT_EQ(seen.params.find("q")->second, "\xc3\xa9 &");

  // In a path a space becomes %20 and '?' becomes %3f, so the question mark stays part of the path
  // instead of starting a query; path() keeps the unencoded text.
  ASSERT_TRUE(client.request(u"GET", u"/dir/a b?c"));
  EXPECT_EQ(log_.last().target, "/dir/a%20b%3fc");
  EXPECT_EQ(client.path(), u"/dir/a b?c");
}

TEST_F(HttpClientTest, KeepsTheLastResponse) {
  RecordingClient client;
  point(client);
  ASSERT_TRUE(client.request(u"GET", u"/echo"));
  EXPECT_EQ(client.status(), 200);
  EXPECT_EQ(client.response_body(), "ok");
  // Both content_length and bytes_received reflect the two bytes of "ok".
  EXPECT_EQ(client.content_length(), 2);
  EXPECT_EQ(client.get_response_header(u"X-Custom-Header"), u"v");
  // The lookup is by exact key: the lower-case spelling misses the stored X-Custom-Header, and the
  // second argument comes back instead.
  EXPECT_EQ(client.get_response_header(u"x-custom-header", u"exact key"), u"exact key");
  EXPECT_EQ(client.bytes_received(), 2u);

  // A non-2xx status makes request return false rather than throw; the response headers are
  // replaced, not merged, as the missing custom header shows.
  EXPECT_FALSE(client.request(u"GET", u"/status/404"));
  EXPECT_EQ(client.status(), 404);
  EXPECT_EQ(client.response_body(), "status");
  EXPECT_FALSE(client.response_headers().contains(u"X-Custom-Header"));
}

TEST_F(HttpClientTest, RedirectsAreFollowedUpToFourTimes) {
  RecordingClient client;
  point_tls(client);
  // /hop/1 costs two requests and /hop/4 costs five, with redirect_count equal to the hops
  // followed.
  for (int hops : {1, 4}) {
    const std::size_t before = log_.size();
    ASSERT_TRUE(client.request(u"GET", widen("/hop/" + std::to_string(hops))));
    EXPECT_EQ(client.redirect_count(), hops);
    EXPECT_EQ(client.path(), u"/hop/0");
    EXPECT_EQ(client.response_body(), "landed");
    EXPECT_EQ(log_.size() - before, std::size_t(hops + 1));
  }
  // redirects accumulates across both requests: 1 + 4 = 5 entries, the last one for /hop/0 on the
  // TLS port.
  EXPECT_EQ(client.redirects.size(), 5u);
  EXPECT_EQ(client.redirects.back().path, u"/hop/0");
  EXPECT_EQ(client.redirects.back().port, tls_.port());

  const std::size_t before = log_.size();
  // /hop/5 needs a fifth redirect, so the client throws once four have been followed; the server
  // still sees five requests.
  EXPECT_THROW(client.request(u"GET", u"/hop/5"), HttpTooManyRedirection);
  EXPECT_EQ(log_.size() - before, 5u);  // the first request and four followed redirects
  EXPECT_FALSE(client.busy());

  // Without following, and without a Location, a redirect is the final answer.
  RecordingClient manual({.timeout_seconds = 30, .follow_redirects = false});
  point_tls(manual);
  EXPECT_FALSE(manual.request(u"GET", u"/hop/1"));
  EXPECT_EQ(manual.status(), 302);
  EXPECT_EQ(manual.get_response_header(u"Location"), u"/hop/0");
  EXPECT_EQ(manual.response_body(), "moved");
  // Uses the following client: a 302 without a Location leaves nothing to follow.
  EXPECT_FALSE(client.request(u"GET", u"/no-location"));
  EXPECT_EQ(client.status(), 302);
}

TEST_F(HttpClientTest, SeeOtherTurnsIntoGetAndTemporaryKeepsTheBody) {
  RecordingClient client;
  point_tls(client);
  // 303 turns the POST into a GET without a body.
  ASSERT_TRUE(client.request(u"POST", u"/see-other", "a=1"));
  SeenRequest seen = log_.last();
  EXPECT_EQ(seen.method, "GET");
  EXPECT_EQ(seen.path, "/landing");
  EXPECT_EQ(seen.body, "");
  EXPECT_EQ(seen.header("Content-Length"), "<absent>");
  EXPECT_EQ(client.method(), u"GET");

  // 307 repeats the POST with its body; "landing" is resolved against the folder of /temporary,
  // giving /landing.
  ASSERT_TRUE(client.request(u"POST", u"/temporary", "b=2"));
  seen = log_.last();
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.path, "/landing");
  EXPECT_EQ(seen.body, "b=2");
}

TEST_F(HttpClientTest, RedirectToAnotherServerMovesTheClientWithoutItsCredentials) {
  RequestLog other_log;
  HttpServer other(certs_.server_cert, certs_.server_key);
  other.routes().Get("/there", [&](const httplib::Request& req, httplib::Response& res) {
    other_log.add(req);
    res.set_content("there", "text/plain");
  });
  other.start();

  RecordingClient client;
  point_tls(client);
  // The credential is set alongside X-Keep so the test can show which headers survive a move to
  // another server.
  client.set_header(u"Authorization", u"Client session,token");
  client.set_header(u"X-Keep", u"1");
  ASSERT_TRUE(client.request(u"GET", u"/hop/1"));  // same server: credentials stay
  EXPECT_EQ(log_.last().header("Authorization"), "Client session,token");

  const std::string to = "https://localhost:" + std::to_string(other.port()) + "/there?x=1";
  ASSERT_TRUE(client.get_with_params(u"/away", {{u"to", widen(to)}}));
  SeenRequest seen = other_log.last();
  EXPECT_EQ(seen.header("Authorization"), "<absent>");
  EXPECT_EQ(seen.header("X-Keep"), "1");
  EXPECT_EQ(seen.target, "/there?x=1");
  EXPECT_EQ(client.host(), u"localhost");
  EXPECT_EQ(client.port(), other.port());
  // The client itself drops Authorization, so later requests to the new host go without it, while
  // X-Keep stays.
  EXPECT_FALSE(client.request_headers().contains(u"Authorization"));
  // Two entries: the earlier /hop/1 redirect and this one, whose target query is kept separately.
  ASSERT_EQ(client.redirects.size(), 2u);
  EXPECT_EQ(client.redirects.back().query, "x=1");
}

// A redirect is followed only from HTTPS to HTTPS, and a request body goes to no other server:
// otherwise the redirect is the final answer, and the server it names hears nothing.
TEST_F(HttpClientTest, RedirectsThatWouldExposeTheRequestAreNotFollowed) {
  RequestLog other_log;
  HttpServer plain_other;
  HttpServer tls_other(certs_.server_cert, certs_.server_key);
  for (HttpServer* other : {&plain_other, &tls_other}) {
    auto record = [&](const httplib::Request& req, httplib::Response& res) {
      other_log.add(req);
      res.set_content("there", "text/plain");
    };
    other->routes().Get("/there", record).Post("/there", record);
    other->start();
  }
  const auto url = [](const char* scheme, int port) {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port) + "/there";
  };
  struct Case {
    const char* what;
    bool from_tls;
    std::string to;
    bool with_body;
  };
  // The first three cases are redirects from or to plain HTTP; the last is HTTPS to HTTPS but
  // would carry a POST body to another port.
  const Case cases[] = {
      {"plain HTTP, same server", false, url("http", server_.port()), false},
      {"plain HTTP to another server", false, url("http", plain_other.port()), false},
      {"HTTPS down to plain HTTP", true, url("http", plain_other.port()), false},
      {"a body to another server", true, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingClient client;
    if (c.from_tls)
      point_tls(client);
    else
      point(client);
    // Recorded before the request to show that the client did not move to the target's port.
    const std::int32_t port = client.port();
    // /away and /moved-body log nothing, so an unchanged total shows that neither the first server
    // nor the target logged the request.
    const std::size_t before = log_.size() + other_log.size();
    if (c.with_body)
      EXPECT_FALSE(client.request(u"POST", widen("/moved-body/" + std::to_string(tls_other.port())),
                                  "password=secret"));
    else
      EXPECT_FALSE(client.get_with_params(u"/away", {{u"to", widen(c.to)}}));
    EXPECT_GE(client.status(), 300);
    EXPECT_LT(client.status(), 400);
    EXPECT_EQ(client.redirect_count(), 0);
    EXPECT_TRUE(client.redirects.empty());
    EXPECT_EQ(client.port(), port);
    EXPECT_EQ(other_log.size() + log_.size(), before);
  }
}

TEST_F(HttpClientTest, ProgressReportsFollowTheTransfer) {
  RecordingClient client;
  point(client);
  using R = testing::ProgressReport;
  ASSERT_TRUE(client.request(u"POST", u"/echo", "a=1"));
  const auto& posted = client.reports;
  ASSERT_GE(posted.size(), 4u);
  // Reports are (kind, a, b); a POST starts with an attempt at 0/0 and ends Finished with the two
  // bytes of "ok".
  EXPECT_EQ(posted.front(), (R{progress::kAttempt, 0, 0}));
  EXPECT_EQ(posted.back(), (R{progress::kFinished, 2, 2}));
  auto position = [&](const R& r) { return std::find(posted.begin(), posted.end(), r); };
  // Connected comes before Uploaded 3/3 (the three bytes of "a=1"), which comes before the final
  // report.
  EXPECT_LT(position({progress::kConnected, 0, 0}), position({progress::kUploaded, 3, 3}));
  EXPECT_LT(position({progress::kUploaded, 3, 3}), posted.end() - 1);
  // Exactly one Connected report for the request.
  EXPECT_EQ(std::count_if(posted.begin(), posted.end(),
                          [](const R& r) { return r.kind == progress::kConnected; }),
            1);

  client.reports.clear();
  ASSERT_TRUE(client.request(u"GET", u"/slow"));
  ASSERT_EQ(client.response_body().size(), kSlowSize);
  const auto& got = client.reports;
  EXPECT_EQ(got.back(), (R{progress::kFinished, kSlowSize, kSlowSize}));
  std::uint32_t last = 0;
  int midway = 0;
  // For GET /slow there are no upload reports; each Downloading report carries the content length
  // in b and a byte count a that never drops.
  for (const auto& r : got) {
    EXPECT_NE(r.kind, progress::kUploading);
    EXPECT_NE(r.kind, progress::kUploaded);
    if (r.kind != progress::kDownloading) continue;
    EXPECT_EQ(r.b, kSlowSize);  // the content length
    EXPECT_GE(r.a, last);
    last = r.a;
    // A report below the total shows that progress was reported during the paced transfer, not
    // only at its end.
    if (r.a < kSlowSize) ++midway;
  }
  EXPECT_GT(midway, 0);
}

// Supplies the request body through the upload hooks instead of as a string, and records every
// read.
class UploadingClient : public RecordingClient {
 public:
  using RecordingClient::RecordingClient;
  std::string source;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> reads;  // offset, length

 protected:
  // The whole size is given before any bytes are read.
  bool upload_size(std::uint32_t& total) override {
    total = static_cast<std::uint32_t>(source.size());
    return true;
  }
  void read_upload_chunk(char* buffer, std::uint32_t offset, std::uint32_t& length) override {
    // Capping at 700 bytes checks that the client asks again from offset + length instead of
    // assuming a full buffer.
    length = std::min<std::uint32_t>(length, 700);  // a source may give less than asked
    std::memcpy(buffer, source.data() + offset, length);
    reads.emplace_back(offset, length);
  }
};

TEST_F(HttpClientTest, StreamedUploadComesFromTheHook) {
  UploadingClient client;
  point(client);
  for (int i = 0; i < 5000; ++i) client.source.push_back(char('0' + i % 43));
  // A PUT without a body argument takes its body from the hooks and still goes out with the
  // override header.
  ASSERT_TRUE(client.request(u"PUT", u"/echo"));
  EXPECT_EQ(log_.last().body, client.source);
  EXPECT_EQ(log_.last().header("X-Http-Method-Override"), "PUT");
  EXPECT_EQ(client.total_to_send(), 5000u);
  EXPECT_EQ(client.bytes_sent(), 5000u);
  std::uint32_t expected_offset = 0;
  // The reads must be contiguous: each offset equals the sum of the earlier lengths, and together
  // they cover all 5000 bytes.
  for (auto [offset, length] : client.reads) {
    EXPECT_EQ(offset, expected_offset);
    expected_offset += length;
  }
  EXPECT_EQ(expected_offset, 5000u);
}

// Takes the body through on_response_chunk instead of response_body; fail makes the hook throw a
// FileError with ENOSPC.
class StreamingClient : public RecordingClient {
 public:
  using RecordingClient::RecordingClient;
  std::string received;
  bool fail = false;

 protected:
  bool stream_response() override { return true; }
  void on_response_chunk(const char* data, std::uint32_t length) override {
    if (fail) throw file::FileError(u"sink", ENOSPC);
    received.append(data, length);
  }
};

TEST_F(HttpClientTest, StreamedResponseAndHookErrorsEndTheRequest) {
  StreamingClient client;
  point(client);
  ASSERT_TRUE(client.request(u"GET", u"/slow"));
  EXPECT_EQ(client.received.size(), kSlowSize);
  // The last thousand bytes are the fourth piece, all 'd'.
  EXPECT_EQ(client.received.substr(3000), std::string(1000, 'd'));
  EXPECT_TRUE(client.response_body().empty());
  EXPECT_EQ(client.bytes_received(), kSlowSize);

  // The body of a redirect that is followed never reaches the stream.
  StreamingClient secure;
  point_tls(secure);
  ASSERT_TRUE(secure.request(u"GET", u"/hop/2"));
  // Only the final body reaches the stream, not the "moved" bodies of the two followed redirects.
  EXPECT_EQ(secure.received, "landed");

  // What a hook throws reaches the caller as it was thrown, and the client stays usable.
  client.fail = true;
  EXPECT_THROW(client.request(u"GET", u"/echo"), file::FileError);
  EXPECT_FALSE(client.busy());
  client.fail = false;
  // on_report receives each progress kind; throwing at Connected ends the request with that
  // exception.
  client.on_report = [](int kind) {
    if (kind == progress::kConnected) throw OperationCanceled();
  };
  EXPECT_THROW(client.request(u"GET", u"/echo"), OperationCanceled);
  client.on_report = nullptr;
  client.received.clear();
  // After both throws the same client completes a normal request.
  ASSERT_TRUE(client.request(u"GET", u"/echo"));
  EXPECT_EQ(client.received, "ok");
}

TEST_F(HttpClientTest, ASecondRequestOnABusyClientIsRefused) {
  RecordingClient client;
  point(client);
  bool first_result = false;
  // Runs the held request on another thread; waiting on entered_ makes sure it has reached the
  // server before the second call.
  std::thread owner([&] { first_result = client.request(u"GET", u"/hold"); });
  ASSERT_TRUE(entered_.wait_for(10s));
  EXPECT_TRUE(client.busy());
  // The second request is refused with OperationCanceled while the first is held; the first still
  // succeeds once released.
  EXPECT_THROW(client.request(u"GET", u"/echo"), OperationCanceled);
  release_.set();
  owner.join();
  EXPECT_TRUE(first_result);
  EXPECT_EQ(client.response_body(), "held");
  EXPECT_EQ(client.path(), u"/hold");
  EXPECT_FALSE(client.busy());
}

TEST_F(HttpClientTest, CancelFromAnotherThreadEndsTheRequest) {
  RecordingClient client;
  point(client);
  // A cancel while idle is not carried over to the next request.
  client.cancel();  // idle: no effect on the next request
  ASSERT_TRUE(client.request(u"GET", u"/echo"));

  std::chrono::steady_clock::time_point canceled_at;
  // Waits until /hold has been entered, so the cancel lands in the middle of a request.
  std::thread canceler([&] {
    ASSERT_TRUE(entered_.wait_for(10s));
    canceled_at = std::chrono::steady_clock::now();
    client.cancel();
  });
  EXPECT_THROW(client.request(u"GET", u"/hold"), OperationCanceled);
  const auto ended_at = std::chrono::steady_clock::now();
  canceler.join();
  // Noticed within a slice, not at the 30 s time-out nor when the server lets go.
  EXPECT_LT(ended_at - canceled_at, 5s);
  EXPECT_FALSE(client.busy());
  // Frees the handler before the client is used again.
  release_.set();
  ASSERT_TRUE(client.request(u"GET", u"/echo"));
}

TEST_F(HttpClientTest, ConfigurationRules) {
  EXPECT_THROW(HttpClient({.ignore_unknown_ca = true}), InternalError);

  RecordingClient client;
  client.set_header(u"x-one", u"1");
  // Keys are normalised to capitalised words: "x-one" is stored as "X-One".
  EXPECT_EQ(client.request_headers().at(u"X-One"), u"1");
  // A CR or LF in a value or a name is refused, so no extra header line can be formed.
  EXPECT_THROW(client.set_header(u"X-Evil", u"a\r\nInjected: 1"), InternalError);
  EXPECT_THROW(client.set_header(u"X-Evil\n", u"a"), InternalError);
  // remove_header matches the exact key, so the lower-case spelling removes nothing.
  client.remove_header(u"x-one");  // exact key only
  EXPECT_TRUE(client.request_headers().contains(u"X-One"));

  // set_host lower-cases the name, turns port -1 into the scheme's default (443 here, 80 below)
  // and clears the request headers.
  client.set_host(u"Sync.EXAMPLE.com", -1, Scheme::kHttps);
  EXPECT_EQ(client.host(), u"sync.example.com");
  EXPECT_EQ(client.port(), 443);
  EXPECT_TRUE(client.request_headers().empty());
  client.set_host(u"h", -1, Scheme::kHttp);
  EXPECT_EQ(client.port(), 80);

  // A host that would change the URL is refused before anything is sent.
  client.set_host(u"evil.test/x?", 80, Scheme::kHttp);
  try {
    client.request(u"GET", u"/");
    ADD_FAILURE() << "sent";
  } catch (const WinHttpError& e) {
    EXPECT_EQ(e.error_number(), error_code::kInvalidUrl);
  }
  EXPECT_FALSE(client.busy());
}

// --- Answers that are not HTTP, a server that stalls, a server that is not there ---

RawServer answer_with(std::string bytes) {
  return RawServer([bytes](RawConnection& c, const Event&) {
    // Reads one request and replies with the given bytes verbatim; an empty read sends nothing.
    if (!c.read_request().empty()) c.send(bytes);
  });
}

TEST(HttpClientTransport, MalformedAnswersAreBadResponses) {
  clear_proxy_environment();
  struct Case {
    std::string answer;
    std::u16string detail;
  };
  // The first four answers have no usable status line (a two-digit code, a word, another protocol,
  // nothing at all); the last has a header line without a colon, which gives an empty detail.
  const Case cases[] = {
      {"HTTP/1.1 20\r\n\r\n", u"no status code"},
      {"HTTP/1.1 OK\r\n\r\n", u"no status code"},
      {"SSH-2.0-OpenSSH\r\n\r\n", u"no status code"},
      {"", u"no status code"},
      {"HTTP/1.1 200 OK\r\nNo colon here\r\nContent-Length: 0\r\n\r\n", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    RawServer server = answer_with(c.answer);
    RecordingClient client;
    client.set_host(u"127.0.0.1", server.port(), Scheme::kHttp);
    try {
      client.request(u"GET", u"/");
      ADD_FAILURE() << "accepted";
    } catch (const WinHttpError& e) {
      EXPECT_EQ(e.error_number(), error_code::kBadResponse);
      EXPECT_EQ(e.detail(), c.detail);
      EXPECT_FALSE(e.message().empty());
    }
    EXPECT_FALSE(client.busy());
  }
}

TEST(HttpClientTransport, ChunkedBodyWithTrailers) {
  clear_proxy_environment();
  // Chunk sizes 5 and 6 give the 11-byte body "hello world"; the Trailer header from the head
  // stays readable.
  RawServer server = answer_with(
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nTrailer: X-Check\r\n\r\n"
      "5\r\nhello\r\n6\r\n world\r\n0\r\nX-Check: 1\r\n\r\n");
  RecordingClient client;
  client.set_host(u"127.0.0.1", server.port(), Scheme::kHttp);
  ASSERT_TRUE(client.request(u"GET", u"/"));
  EXPECT_EQ(client.response_body(), "hello world");
  EXPECT_EQ(client.get_response_header(u"Trailer"), u"X-Check");
}

TEST(HttpClientTransport, InactivityTimeOut) {
  clear_proxy_environment();
  // The test reads the process-wide network_state(), which the failure and then the success both
  // update.
  const test::NetworkStateGuard network_record;
  // Stalls after ten of a hundred bytes.
  RawServer stalling([](RawConnection& c, const Event& stopping) {
    if (c.read_request().empty()) return;
    c.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789");
    // Holds the connection open without sending the other 90 bytes until the server stops.
    stopping.wait_for(60s);
  });
  // A one-second limit, so the stall ends the request quickly.
  RecordingClient client({.timeout_seconds = 1});
  client.set_host(u"127.0.0.1", stalling.port(), Scheme::kHttp);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_THROW(client.request(u"GET", u"/"), HttpTimeout);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 1s);
  EXPECT_FALSE(network_state().ok);
  EXPECT_FALSE(client.busy());

  // A transfer that takes longer than the time-out is fine while bytes keep coming.
  RawServer trickling([](RawConnection& c, const Event& stopping) {
    if (c.read_request().empty()) return;
    c.send("HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\n");
    // Eight single bytes 300 ms apart take about 2.4 s, longer than the limit, but no gap between
    // bytes reaches it.
    for (char digit = '0'; digit < '8' && !stopping.wait_for(300ms); ++digit)
      c.send(std::string(1, digit));
  });
  client.set_host(u"127.0.0.1", trickling.port(), Scheme::kHttp);
  ASSERT_TRUE(client.request(u"GET", u"/"));
  EXPECT_EQ(client.response_body(), "01234567");
  // The successful transfer sets the network state back to ok.
  EXPECT_TRUE(network_state().ok);
}

TEST(HttpClientTransport, ServerNotThereMarksTheNetworkDown) {
  clear_proxy_environment();
  // Starts from an ok state so that the failed connection visibly turns it off.
  const test::NetworkStateGuard network_record({true, 1});
  RecordingClient client;
  client.set_host(u"127.0.0.1", test::unused_port(), Scheme::kHttp);
  try {
    client.request(u"GET", u"/");
    ADD_FAILURE() << "connected";
  } catch (const WinHttpError& e) {
    EXPECT_EQ(e.error_number(), error_code::kCannotConnect);
    EXPECT_EQ(e.code(), u"12029");
    EXPECT_NE(e.message().find(u"onnect"), std::u16string::npos);  // libcurl's own text
  }
  const NetworkState state = network_state();
  EXPECT_FALSE(state.ok);
  // The state's tick is recent, so the failure updated it rather than leaving the starting value.
  EXPECT_LT(clock::ticks_since(state.tick), 60'000u);
}

// --- TLS ---

TEST(HttpClientTls, TrustsTheConfiguredAuthorityAndRefusesAnUnknownOne) {
  clear_proxy_environment();
  test::TempDir dir;
  const test::TestCertificates files = test::make_test_certificates(dir.path());
  HttpServer server(files.server_cert, files.server_key);
  server.routes().Get("/secure", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("secret", "text/plain");
  });
  server.start();

  // The generated server certificate is accepted under both spellings of the local host.
  for (std::u16string host : {u"127.0.0.1", u"localhost"}) {
    RecordingClient trusting;
    trusting.set_ca_file(from_system_utf8(files.ca_file));
    trusting.set_host(host, server.port(), Scheme::kHttps);
    ASSERT_TRUE(trusting.request(u"GET", u"/secure"));
    EXPECT_EQ(trusting.response_body(), "secret");
  }

  RecordingClient stranger;
  // Without set_ca_file the test authority is unknown, and the request fails with
  // kInvalidCertificate.
  stranger.set_host(u"127.0.0.1", server.port(), Scheme::kHttps);
  try {
    stranger.request(u"GET", u"/secure");
    ADD_FAILURE() << "an unknown authority was trusted";
  } catch (const WinHttpError& e) {
    EXPECT_EQ(e.error_number(), error_code::kInvalidCertificate);
    EXPECT_NE(e.message().find(u"certificate"), std::u16string::npos);
  }
  // No part of the body reaches a client that refused the certificate.
  EXPECT_TRUE(stranger.response_body().empty());
}

}  // namespace
}  // namespace tovr::http
