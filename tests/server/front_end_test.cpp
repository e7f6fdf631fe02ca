// The HTTP front end against clients that misbehave: time-outs on every phase of a connection, the
// head limits answered at once, the bound on open connections, and waiting requests whose client
// went away.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <optional>
#include <thread>

#include "server/shared_service.h"
#include "support/service_process.h"
#include "support/temp_dir.h"

namespace tovr::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

/// A plain TCP connection to a loopback port.
class Raw {
 public:
  explicit Raw(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~Raw() { ::close(fd_); }
  Raw(const Raw&) = delete;
  Raw& operator=(const Raw&) = delete;

  bool connected() const { return connected_; }
  void send(const std::string& bytes) { ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  /// Reads until the service closes the connection or `limit` passes; true when it closed.
  /// Everything read is appended to received().
  bool closed_within(std::chrono::milliseconds limit) {
    auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      pollfd p{fd_, POLLIN, 0};
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
      if (::poll(&p, 1, static_cast<int>(std::max<long>(left.count(), 1))) <= 0) continue;
      char buffer[4096];
      ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return true;
      received_.append(buffer, static_cast<std::size_t>(n));
    }
    return false;
  }
  const std::string& received() const { return received_; }

 private:
  int fd_;
  bool connected_ = false;
  std::string received_;
};

const std::string kUtcNow = "GET /time/utc_now HTTP/1.1\r\nHost: a\r\n\r\n";

TEST(FrontEnd, EveryPhaseOfAConnectionHasItsTimeOut) {
  TempDir dir;
  ServiceProcess service({"--listen", "127.0.0.1:0", "--data-dir", dir.file("data"),
                          "--head-timeout", "1", "--body-timeout", "1", "--idle-timeout", "1"});
  // Each client keeps sending a little, but never completes what it started; the time-out
  // covers the whole head, or the whole body, not the gap between two pieces.
  struct Case {
    const char* what;
    std::string start;
    std::string drip;  // sent every 200 ms
    bool answered;     // an answer comes before the connection is idle
  };
  const Case cases[] = {
      {"silent", "", "", false},
      {"slow head", "GET /time/utc_now HTTP/1.1\r\n", "X-Slow: 1\r\n", false},
      {"slow body", "POST /auth/token HTTP/1.1\r\nContent-Length: 1000\r\n\r\n", "{", false},
      {"idle after an answer", kUtcNow, "", true},
  };
  for (const Case& c : cases) {
    Raw raw(service.port());
    ASSERT_TRUE(raw.connected());
    raw.send(c.start);
    bool closed = false;
    for (int i = 0; i < 50 && !closed; ++i) {  // 10 s at most: ten times the time-out
      closed = raw.closed_within(200ms);
      if (!c.drip.empty()) raw.send(c.drip);
    }
    EXPECT_TRUE(closed) << c.what;
    EXPECT_EQ(raw.received().find("utc_now") != std::string::npos, c.answered) << c.what;
  }
  // The service itself carries on.
  Raw fine(service.port());
  fine.send(kUtcNow);
  fine.closed_within(500ms);
  EXPECT_NE(fine.received().find("\"utc_now\""), std::string::npos);
  EXPECT_EQ(service.stop(), 0);
}

TEST(FrontEnd, AnOversizeHeadIsAnsweredWithoutWaitingForItsEnd) {
  TempDir dir;
  ServiceProcess service({"--listen", "127.0.0.1:0", "--data-dir", dir.file("data")});
  std::string many_headers = "GET /time/utc_now HTTP/1.1\r\n";
  for (int i = 0; i < 200; ++i) many_headers += "X-" + std::to_string(i) + ": 1\r\n";
  for (const std::string& start :
       {"GET /time/utc_now HTTP/1.1\r\nX-Endless: " + std::string(16 * 1024, 'a'), many_headers}) {
    Raw raw(service.port());
    raw.send(start);  // neither the line nor the head is ever finished
    EXPECT_TRUE(raw.closed_within(5s));
    EXPECT_NE(raw.received().find("\"InvalidRequest\""), std::string::npos) << raw.received();
    EXPECT_NE(raw.received().find("Connection: close"), std::string::npos);
  }
  EXPECT_EQ(service.stop(), 0);
}

TEST(FrontEnd, ConnectionsBeyondTheBoundAreToldTheServiceIsBusy) {
  TempDir dir;
  ServiceProcess service(
      {"--listen", "127.0.0.1:0", "--data-dir", dir.file("data"), "--max-connections", "8"});
  std::vector<std::unique_ptr<Raw>> open;
  for (int i = 0; i < 8; ++i) {
    open.push_back(std::make_unique<Raw>(service.port()));
    open.back()->send("GET /time");  // a request begun, holding its connection
  }
  Raw beyond(service.port());
  beyond.send(kUtcNow);
  EXPECT_TRUE(beyond.closed_within(5s));
  EXPECT_NE(beyond.received().find("\"ServerBusy\""), std::string::npos) << beyond.received();
  // A place that comes free is taken again.
  open.pop_back();
  std::string answer;
  for (int i = 0; i < 50 && answer.find("\"utc_now\"") == std::string::npos; ++i) {
    Raw again(service.port());
    again.send("GET /time/utc_now HTTP/1.1\r\nConnection: close\r\n\r\n");
    again.closed_within(2s);
    answer = again.received();
    if (answer.find("\"utc_now\"") == std::string::npos) std::this_thread::sleep_for(100ms);
  }
  EXPECT_NE(answer.find("\"utc_now\""), std::string::npos) << answer;
  EXPECT_EQ(service.stop(), 0);
}

TEST(FrontEnd, ALowOpenFileLimitIsRaisedForTheConnectionsAllowed) {
  // Started with a soft limit of open files far below its connections (as many systems start
  // services with 1024), the service raises it: every allowed connection is accepted and served.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < 512) GTEST_SKIP() << "hard limit too low";
  rlimit low = saved;
  low.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  TempDir dir;
  std::optional<ServiceProcess> service;
  try {
    service.emplace(std::vector<std::string>{"--listen", "127.0.0.1:0", "--data-dir",
                                             dir.file("data"), "--max-connections", "200"});
  } catch (...) {
    ::setrlimit(RLIMIT_NOFILE, &saved);
    throw;
  }
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  std::vector<std::unique_ptr<Raw>> open;
  for (int i = 0; i < 100; ++i) {
    open.push_back(std::make_unique<Raw>(service->port()));
    open.back()->send("GET /time");  // a request begun, holding its connection
  }
  Raw last(service->port());
  last.send("GET /time/utc_now HTTP/1.1\r\nConnection: close\r\n\r\n");
  EXPECT_TRUE(last.closed_within(5s));
  EXPECT_NE(last.received().find("\"utc_now\""), std::string::npos) << last.received();
  EXPECT_EQ(service->stop(), 0);
}

/// Asks to pair as `device` and gives up after `give_up`, closing the connection, as a wallet
/// that is shut down would.
void ask_and_leave(const TestClient& device, std::chrono::milliseconds give_up) {
  CURL* e = curl_easy_init();
  const std::string url = device.base_url() + "/service/wallet/sync";
  const std::string body = R"({"with_server":"false","cpu_index":"1","timeout":"30"})";
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  headers = curl_slist_append(headers, ("Authorization: " + device.authorization()).c_str());
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_CAINFO, shared_service().ca.c_str());
  curl_easy_setopt(e, CURLOPT_PROXY, "");
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(give_up.count()));
  EXPECT_EQ(curl_easy_perform(e), CURLE_OPERATION_TIMEDOUT);
  curl_slist_free_all(headers);
  curl_easy_cleanup(e);
}

TEST(FrontEnd, AWaitingDeviceWhoseClientLeftIsNeverPaired) {
  const SharedService& s = shared_service();
  const std::string user = unique_user("left");
  TestClient gone = signed_in_client(s.url, s.ca, user);
  TestClient asking = signed_in_client(s.url, s.ca, user);
  TestClient staying = signed_in_client(s.url, s.ca, user);
  auto pair_now = [&] {
    return asking.call("POST", "/service/wallet/sync",
                       json({{"with_server", "false"}, {"cpu_index", "2"}, {"timeout", "0"}}));
  };
  ask_and_leave(gone, 1500ms);
  EXPECT_EQ(pair_now().code(), u"Timeout");
  // A device that stays is paired as always.
  auto waiting = std::async(std::launch::async, [&] {
    return staying.call("POST", "/service/wallet/sync",
                        json({{"with_server", "false"}, {"cpu_index", "1"}, {"timeout", "30"}}));
  });
  Reply paired;
  for (int i = 0; i < 300 && paired.code() != u"OK"; ++i) {
    paired = pair_now();
    if (paired.code() != u"OK") std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(paired.code(), u"OK");
  EXPECT_EQ(waiting.get().text(u"syncid"), paired.text(u"syncid"));
}

}  // namespace
}  // namespace tovr::test
