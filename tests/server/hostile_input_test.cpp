// Malformed and hostile requests: each gets a JSON error answer, and afterwards the service still
// serves and has lost nothing.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/base64.h"
#include "core/text.h"
#include "protocol/defaults.h"
#include "server/shared_service.h"
#include "support/service_process.h"
#include "support/temp_dir.h"

namespace tovr::test {
namespace {

using service::JsonObject;

/// Sends raw bytes on a plain TCP connection and closes it (no TLS, no HTTP).
void send_raw_tcp(int port, const std::string& bytes) {
  // The bytes go out without TLS, so on the shared TLS service they reach its handshake as
  // something that is not a handshake.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // ASSERT_* may only be used in a void function; a failed connect returns from this helper and
  // marks the test failed, and the caller carries on.
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // The result is ignored because the service may drop the connection at once; MSG_NOSIGNAL keeps
  // a reset peer from raising SIGPIPE in the test process.
  ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  (void)sent;
  ::close(fd);
}

/// One connection to a plain-HTTP service: sends `request`, reads its answer (head and
/// Content-Length body), then sends `then` and returns all the service sent until it closed.
std::string exchange(int port, const std::string& request, const std::string& then) {
  // On a socket failure the empty result makes every later find() in the caller fail, so the test
  // fails rather than crashes.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return {};
  // With SO_RCVTIMEO set, recv() returns -1 after 60 s of silence, which ends the read loop below.
  timeval guard{60, 0};  // only so that a broken service cannot hang the test
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string received;
  // Reading only starts once connect succeeded and the whole request went out; otherwise whatever
  // was received, possibly nothing, is returned.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
          static_cast<ssize_t>(request.size())) {
    // The first answer is complete once the blank line after the head has arrived, plus
    // Content-Length body bytes if the head has that header. Example: head_end 100 and
    // "Content-Length: 30" gives 100 + 4 + 30 = 134 bytes. stoul stops at the "\r" after the
    // digits.
    auto answer_complete = [&] {
      std::size_t head_end = received.find("\r\n\r\n");
      if (head_end == std::string::npos) return false;
      std::size_t length_at = received.find("Content-Length: ");
      // A "Content-Length: " found after head_end belongs to a body, not to this head, so the
      // answer counts as having no body.
      if (length_at == std::string::npos || length_at > head_end) return true;
      return received.size() >= head_end + 4 + std::stoul(received.substr(length_at + 16));
    };
    // `then` is sent once, and only after the first answer is complete. Reading goes on until the
    // service closes: a refused request should close here, and an accepted one gets its second
    // answer, whose "Connection: close" then ends the connection.
    bool sent_then = false;
    char buffer[4096];
    while (true) {
      if (!sent_then && answer_complete()) {
        ::send(fd, then.data(), then.size(), MSG_NOSIGNAL);  // may fail: the service closed
        sent_then = true;
      }
      // recv() returns 0 when the service closed and -1 when the receive timeout expired; either
      // ends the loop.
      ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      received.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return received;
}

TEST(HostileInput, BodiesWithoutLengthOrCompressedAreRefusedUnread) {
  TempDir dir;
  ServiceProcess service({"--listen", "127.0.0.1:0", "--data-dir", dir.file("data")});
  const std::string login = "POST /auth/client_login HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  const unsigned char gzip_of_empty_object[] = {31,  139, 8, 0,  0,   0,   0,   0, 2, 3, 171,
                                                174, 5,   0, 67, 191, 166, 163, 2, 0, 0, 0};
  // The iterator-range constructor keeps the zero bytes of the array, which a constructor from a C
  // string would stop at.
  const std::string gzipped(std::begin(gzip_of_empty_object), std::end(gzip_of_empty_object));
  struct Case {
    const char* what;
    std::string request;
    bool refused;
  };
  // Refused cases expect InvalidRequest and a closed connection. Accepted cases reach the login
  // handler with an empty object and get ParameterRequired. "Identity" with a capital letter is
  // expected to be accepted.
  const Case cases[] = {
      {"chunked body", login + "Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n", true},
      // The answer comes before the body: the service never waits for these 256 MiB.
      {"chunked body not sent yet", login + "Transfer-Encoding: chunked\r\n\r\n10000000\r\n{",
       true},
      {"gzip body",
       login + "Content-Encoding: gzip\r\nContent-Length: " + std::to_string(gzipped.size()) +
           "\r\n\r\n" + gzipped,
       true},
      {"deflate on a GET", "GET /time/utc_now HTTP/1.1\r\nContent-Encoding: deflate\r\n\r\n", true},
      {"an unknown coding beside identity",
       login + "Content-Encoding: x-custom, identity\r\nContent-Length: 2\r\n\r\n{}", true},
      {"identity", login + "Content-Encoding: Identity\r\nContent-Length: 2\r\n\r\n{}", false},
      {"plain body", login + "Content-Length: 2\r\n\r\n{}", false},
  };
  // Sent on the same connection after the answer: a refused request closes the connection, so
  // that its unread body can never be taken for a request of its own.
  const std::string next = "GET /time/utc_now HTTP/1.1\r\nConnection: close\r\n\r\n";
  for (const Case& c : cases) {
    std::string received = exchange(service.port(), c.request, next);
    // The first answer is cut at its first closing brace, so the checks below see only its head
    // and JSON body and not the answer to `next`.
    std::string first = received.substr(0, received.find("}") + 1);
    // Errors also come with HTTP status 200; the outcome is carried only in the JSON code.
    EXPECT_NE(first.find("HTTP/1.1 200"), std::string::npos) << c.what << ": " << received;
    EXPECT_NE(first.find(c.refused ? "\"InvalidRequest\"" : "\"ParameterRequired\""),
              std::string::npos)
        << c.what << ": " << received;
    EXPECT_EQ(first.find("Connection: close") != std::string::npos, c.refused) << c.what;
    // "utc_now" can only appear if the service read and answered `next` on the same connection.
    EXPECT_EQ(received.find("utc_now") != std::string::npos, !c.refused) << c.what;
  }
  EXPECT_EQ(service.stop(), 0);
}

TEST(HostileInput, EveryBadRequestGetsAJsonErrorAndNothingIsLost) {
  const SharedService& s = shared_service();
  Login login;
  TestClient owner = new_account_client("keeper", &login);
  // A copy that must survive everything below.
  Reply start = owner.call("POST", "/service/wallet/sync", json({{"with_server", "true"}}));
  std::string path = "/service/wallet/sync/" + start.text(u"syncid");
  owner.call("POST", path + "/direct", json({{"command", "stat"}}));
  JsonObject put = json({{"command", "put"}, {"next", "false"}});
  put.set_text(u"data", service::base64_encode("precious bytes"));
  owner.call("POST", path + "/direct", put);
  ASSERT_EQ(owner.call("POST", path + "/direct", json({{"command", "end"}})).text(u"version"), "1");
  owner.call("DELETE", path, json({{"reason", "done"}}));

  const std::string json_type = "Content-Type: application/json";
  const std::string auth = "Authorization: " + owner.authorization();
  // 100000 opening brackets followed by a stray brace test that nesting depth is answered with
  // InvalidRequest; the service must not exhaust its stack.
  std::string deep = "{\"a\":";
  for (int i = 0; i < 100000; ++i) deep += "[";
  deep += "}";
  struct Case {
    const char* what;
    std::string method, path, body;
    std::vector<std::string> headers;
    std::u16string code;
  };
  // 2 << 20 is 2 MiB, which the login body must reject as TooLarge. The path cases use dot
  // segments and malformed sync ids, and each is expected to be answered NotFound instead of
  // reaching another route.
  const Case cases[] = {
      {"broken JSON",
       "POST",
       "/auth/client_login",
       R"({"username": )",
       {json_type},
       u"InvalidRequest"},
      {"top-level array", "POST", "/auth/client_login", "[1,2,3]", {json_type}, u"InvalidRequest"},
      {"binary junk",
       "POST",
       "/auth/token",
       std::string("\x00\xff\xfe{\x01", 5),
       {json_type},
       u"InvalidRequest"},
      {"unterminated string",
       "POST",
       "/service/wallet/signup",
       R"({"username":"a)",
       {json_type},
       u"InvalidRequest"},
      {"deeply nested arrays", "POST", "/auth/client_login", deep, {json_type}, u"InvalidRequest"},
      {"no body", "POST", "/auth/client_login", "", {json_type}, u"ParameterRequired"},
      {"fields missing",
       "POST",
       "/service/wallet/signup",
       R"({"username":"x@y.z"})",
       {json_type},
       u"ParameterRequired"},
      {"oversize body",
       "POST",
       "/auth/client_login",
       std::string(2 << 20, 'x'),
       {json_type},
       u"TooLarge"},
      {"form body",
       "POST",
       "/auth/client_login",
       "username=a&password=b",
       {"Content-Type: application/x-www-form-urlencoded"},
       u"InvalidRequest"},
      {"root", "GET", "/", "", {}, u"NotFound"},
      {"service root", "GET", "/service", "", {}, u"NotFound"},
      {"trailing slash", "GET", "/time/utc_now/", "", {}, u"NotFound"},
      {"double slash", "GET", "//time/utc_now", "", {}, u"NotFound"},
      {"dot segments", "GET", "/updates/../../etc/passwd", "", {}, u"NotFound"},
      {"sync id not hex",
       "POST",
       "/service/wallet/sync/../../auth/token/direct",
       "{}",
       {json_type, auth},
       u"NotFound"},
      {"sync id too short",
       "POST",
       "/service/wallet/sync/abcdef/direct",
       "{}",
       {json_type, auth},
       u"NotFound"},
      {"unknown sync action", "POST", path + "/steal", "{}", {json_type, auth}, u"NotFound"},
      {"long URL", "GET", "/time/utc_now?" + std::string(20000, 'q'), "", {}, u"InvalidRequest"},
      {"method nobody uses", "PATCH", "/auth/token", "{}", {json_type}, u"NotFound"},
      {"override to another method",
       "POST",
       "/auth/token",
       "{}",
       {json_type, "X-Http-Method-Override: TRACE"},
       u"NotFound"},
      {"wrong method for a path",
       "DELETE",
       "/service/wallet/database/status",
       "{}",
       {json_type, auth},
       u"NotFound"},
      {"digest of another request",
       "POST",
       "/auth/client_login",
       R"({"username":"a@b.cd","password":"p","type":"c2","client":"com.vandrel.wallet.linux.3","reqtime":"1","digest":"da39a3ee5e6b4b0d3255bfef95601890afd80709"})",
       {json_type},
       u"InvalidUserAuth"},
      {"garbage Authorization",
       "GET",
       "/service/wallet/database/status",
       "",
       {"Authorization: Client ,,,,"},
       u"AuthRequired"},
      {"huge Authorization",
       "GET",
       "/service/wallet/database/status",
       "",
       {"Authorization: Client " + std::string(7000, 'a') + "," + std::string(700, 'b')},
       u"InvalidSession"},
  };
  // This client is not signed in; raw() sends the method, path, body and headers exactly as given.
  TestClient client(s.url, s.ca);
  for (const Case& c : cases) {
    Reply r = client.raw(c.method, c.path, c.body, c.headers);
    EXPECT_EQ(r.status, 200) << c.what << ": " << r.error;
    EXPECT_EQ(r.content_type, "application/json") << c.what;
    EXPECT_EQ(r.code(), c.code) << c.what << ": " << r.body.substr(0, 200);
  }

  // Quotes in a user name are no account name (and never reach SQL as text).
  EXPECT_EQ(sign_up(client, "x' OR '1'='1@example.com", "secret").reply.code(), u"InvalidUsername");
  EXPECT_EQ(log_in(client, "x' OR '1'='1@example.com", "secret").reply.code(), u"InvalidUserAuth");

  // Bytes that are not TLS, and a connection that says nothing, do not disturb the service.
  send_raw_tcp(std::stoi(s.url.substr(s.url.rfind(':') + 1)), "GET / HTTP/1.1\r\n\r\n\x16\x03");
  // The port is the number after the last ':' of the URL. Empty bytes mean the connection opens
  // and closes without saying anything.
  send_raw_tcp(std::stoi(s.url.substr(s.url.rfind(':') + 1)), "");

  // An upload beyond the largest copy is refused and leaves the stored copy alone.
  start = owner.call("POST", "/service/wallet/sync", json({{"with_server", "true"}}));
  path = "/service/wallet/sync/" + start.text(u"syncid");
  owner.call("POST", path + "/direct", json({{"command", "stat"}}));
  // Each put carries 400 KiB, about 533 KiB after base64. Up to four puts with next=true are
  // tried, stopping at the first TooLarge, so the limit must be reached within 1600 KiB of data.
  const std::string chunk(400 * 1024, 'z');
  std::u16string code;
  for (int i = 0; i < 4 && code != u"TooLarge"; ++i) {
    JsonObject big = json({{"command", "put"}, {"next", "true"}});
    big.set_text(u"data", service::base64_encode(chunk));
    code = owner.call("POST", path + "/direct", big).code();
  }
  EXPECT_EQ(code, u"TooLarge");
  // A size announced at 999999999 is refused even though the data itself is only 3 bytes.
  JsonObject announced = json({{"command", "put"}, {"next", "true"}, {"size", "999999999"}});
  announced.set_text(u"data", service::base64_encode("abc"));
  EXPECT_EQ(owner.call("POST", path + "/direct", announced).code(), u"TooLarge");
  // end still reports version 1, so neither refused upload created a new version.
  EXPECT_EQ(owner.call("POST", path + "/direct", json({{"command", "end"}})).text(u"version"), "1");

  // Still serving, and nothing was lost: the account logs in and reads its copy.
  Login again = log_in(client, login.username, "password1");
  ASSERT_EQ(again.reply.code(), u"OK");
  TestClient fresh(s.url, s.ca);
  ASSERT_EQ(get_token(fresh, again).code(), u"OK");
  start = fresh.call("POST", "/service/wallet/sync", json({{"with_server", "true"}}));
  path = "/service/wallet/sync/" + start.text(u"syncid");
  // 14 is the length of "precious bytes", the copy stored at the start.
  EXPECT_EQ(fresh.call("POST", path + "/direct", json({{"command", "stat"}})).text(u"size"), "14");
  Reply get = fresh.call("POST", path + "/direct", json({{"command", "get"}}));
  EXPECT_EQ(service::base64_decode(get.json.get_text(u"data")), "precious bytes");
}

TEST(HostileInput, FailedLogInsAreThrottledPerAccountAndPerAddress) {
  TempDir dir;
  DevCert cert = make_dev_cert(dir.file("tls"));
  // At most 3 failures are allowed per account and at most 5 per client address.
  ServiceProcess service({"--listen", "127.0.0.1:0", "--data-dir", dir.file("data"), "--cert",
                          cert.cert, "--key", cert.key, "--login-failures-account", "3",
                          "--login-failures-address", "5"});
  TestClient client(service.url(), cert.ca);
  ASSERT_EQ(sign_up(client, "target@example.com", "rightpass").reply.code(), u"OK");
  ASSERT_EQ(sign_up(client, "other@example.com", "rightpass").reply.code(), u"OK");

  // The first three wrong passwords are answered normally; they use up the account's allowance.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(log_in(client, "target@example.com", "wrong").reply.code(), u"InvalidUserAuth");
  // The account is closed to log-ins for a while, even with the right password.
  Reply blocked = log_in(client, "Target@Example.com", "rightpass").reply;
  // The account is refused even with the right password, and although the name is written with
  // capitals, so the failure count applies to the name regardless of case.
  EXPECT_EQ(blocked.code(), u"TooManyAttempts");
  EXPECT_NE(blocked.text(u"res_mesg").find("minutes"), std::string::npos);
  // Another account from the same address still logs in, until the address used up its tries.
  EXPECT_EQ(log_in(client, "other@example.com", "rightpass").reply.code(), u"OK");
  // Failures from this address so far: 3 on target, plus this one on other, which makes 4. For the
  // codes expected here to hold, the refused try above did not add to the address count.
  EXPECT_EQ(log_in(client, "other@example.com", "wrong").reply.code(), u"InvalidUserAuth");
  // This is the fifth failure from the address, and it is answered normally even though the
  // account does not exist.
  EXPECT_EQ(log_in(client, "nobody@example.com", "wrong").reply.code(), u"InvalidUserAuth");
  // With the address's 5 failures used up, even a correct log-in to an account that has not been
  // blocked is refused.
  EXPECT_EQ(log_in(client, "other@example.com", "rightpass").reply.code(), u"TooManyAttempts");
  // stop() returning 0 means the service process exited cleanly after all these attempts.
  EXPECT_EQ(service.stop(), 0);
}

}  // namespace
}  // namespace tovr::test
