// Reading requests from raw bytes: the limits hold while the bytes arrive, and memory follows only
// what a client really sent.
#include "server/request_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace tovr::server {
namespace {

using Status = RequestReader::Status;

// Body limit given to every reader here: 1 << 20 = 1,048,576 bytes, so a Content-Length of kBody +
// 1 is the smallest one that must be refused with 413.
constexpr std::size_t kBody = 1 << 20;

struct Fed {
  // Starts at More, so input that runs out before the reader decides is reported as still wanting
  // bytes.
  Status status = Status::More;
  std::size_t used = 0;       // bytes fed until the reader stopped asking for more
  std::size_t most_held = 0;  // the most memory it held meanwhile
};

/// Feeds `bytes` in pieces of `piece` bytes until the reader has a request or refuses.
Fed feed(RequestReader& reader, std::string_view bytes, std::size_t piece) {
  Fed fed;
  // Each piece is written into the space the reader hands out and then announced with received(n);
  // space(n) comes first because it is where the bytes must land. Continue and More keep the loop
  // going. The loop stops after the piece on which the reader reached Ready or Refused, so `used`
  // counts bytes up to and including that piece.
  while (fed.used < bytes.size()) {
    std::size_t n = std::min(piece, bytes.size() - fed.used);
    std::memcpy(reader.space(n), bytes.data() + fed.used, n);
    fed.used += n;
    fed.status = reader.received(n);
    // Sampled once after every piece, so only what the reader holds between calls is measured.
    fed.most_held = std::max(fed.most_held, reader.buffered());
    if (fed.status == Status::Ready || fed.status == Status::Refused) break;
  }
  return fed;
}

// Each line is 5 + digits of i + value_size + 2 bytes: with the default value size, "X-H0:
// vvvvvvvv\r\n" is 16 bytes and "X-H10: ..." is 17.
std::string headers(std::size_t count, std::size_t value_size = 8) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i)
    text += "X-H" + std::to_string(i) + ": " + std::string(value_size, 'v') + "\r\n";
  return text;
}

TEST(RequestReader, LimitsHoldOnTheHead) {
  const std::string get = "GET /time/utc_now HTTP/1.1\r\n";
  // A header line "X-Long: ..." of exactly the longest length.
  const std::string longest_header = "X-Long: " + std::string(kMaxHeadLine - 8, 'h') + "\r\n";
  // `refusal` is the HTTP status the reader reports through refusal(), 0 when it did not refuse.
  struct Case {
    const char* what;
    std::string request;
    Status status;
    int refusal;
  };
  // "GET /" (5) plus kMaxHeadLine - 14 characters plus " HTTP/1.1" (9) is exactly kMaxHeadLine
  // without its CRLF, and one more character is refused with 431; the header cases measure
  // "X-Long: " lines the same way. Nine header lines of 7,508 bytes make a 67,572-byte head, over
  // 65,536. A chunked or gzip body is refused with 400, while identity is accepted.
  const Case cases[] = {
      {"plain", get + "Host: a\r\n\r\n", Status::Ready, 0},
      {"request line at the limit",
       "GET /" + std::string(kMaxHeadLine - 14, 'p') + " HTTP/1.1\r\n\r\n", Status::Ready, 0},
      {"request line over it", "GET /" + std::string(kMaxHeadLine - 13, 'p') + " HTTP/1.1\r\n\r\n",
       Status::Refused, 431},
      {"header line at the limit", get + longest_header + "\r\n", Status::Ready, 0},
      {"header line over it", get + "X-Long: h" + longest_header.substr(8) + "\r\n",
       Status::Refused, 431},
      {"100 headers", get + headers(100) + "\r\n", Status::Ready, 0},
      {"101 headers", get + headers(101) + "\r\n", Status::Refused, 431},
      {"a head over 64 KiB", get + headers(9, 7500) + "\r\n", Status::Refused, 431},
      {"not HTTP", "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n", Status::Refused, 400},
      {"chunked body", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n",
       Status::Refused, 400},
      {"gzip body", "POST / HTTP/1.1\r\nContent-Encoding: gzip\r\nContent-Length: 2\r\n\r\n{}",
       Status::Refused, 400},
      {"identity body",
       "POST / HTTP/1.1\r\nContent-Encoding: identity\r\nContent-Length: 2\r\n\r\n{}",
       Status::Ready, 0},
      {"body over the limit",
       "POST / HTTP/1.1\r\nContent-Length: " + std::to_string(kBody + 1) + "\r\n\r\n{",
       Status::Refused, 413},
  };
  for (const Case& c : cases) {
    // Every case runs one byte at a time and in 4096-byte pieces, so each limit must hold however
    // the bytes are split.
    for (std::size_t piece : {std::size_t(1), std::size_t(4096)}) {
      // A fresh reader per run, so no state from an earlier case or piece size carries over.
      RequestReader reader(kBody);
      Fed fed = feed(reader, c.request, piece);
      EXPECT_EQ(fed.status, c.status) << c.what << ", pieces of " << piece;
      EXPECT_EQ(reader.refusal(), c.refusal) << c.what;
    }
  }
}

TEST(RequestReader, HostileClientsAreCutOffEarly) {
  // An endless line, endless headers, and a large body announced but hardly sent: each is
  // refused (or held) after a few KiB, however much the client would go on sending.
  struct Case {
    const char* what;
    std::string bytes;
    Status status;
    // Most bytes the client may get to send; with 1024-byte pieces a refusal can land up to one
    // piece past the limit that caused it.
    std::size_t most_used;
  };
  // With 100 headers allowed, the 101st header line ends 1,724 bytes in (16 for the request line
  // plus 1,708 for the headers), so the refusal comes in the second 1024-byte piece, far under
  // 8192. The body case announces 1,000,000 bytes, under kBody, so it stays at More after every
  // byte is fed. buffered() must still stay under 32 KiB rather than growing toward the announced
  // length.
  const Case cases[] = {
      {"endless request line", "GET /" + std::string(1 << 20, 'a'), Status::Refused,
       kMaxHeadLine + 4096},
      {"endless header line", "GET / HTTP/1.1\r\nX: " + std::string(1 << 20, 'a'), Status::Refused,
       kMaxHeadLine + 4096},
      {"10 000 headers", "GET / HTTP/1.1\r\n" + headers(10'000), Status::Refused, 8192},
      {"a body that never comes", "POST / HTTP/1.1\r\nContent-Length: 1000000\r\n\r\n{\"a\":1",
       Status::More, 1 << 20},
  };
  for (const Case& c : cases) {
    RequestReader reader(kBody);
    Fed fed = feed(reader, c.bytes, 1024);
    EXPECT_EQ(fed.status, c.status) << c.what;
    EXPECT_LE(fed.used, c.most_used) << c.what;
    EXPECT_LE(fed.most_held, 32u * 1024) << c.what;
  }
}

TEST(RequestReader, RequestsOneAfterAnotherWhateverTheirPieces) {
  const std::string first =
      "POST /auth/token?ignored=1 HTTP/1.1\r\nHost: a\r\nAuthorization: Client s,t\r\n"
      "authorization: second\r\nContent-Length: 11\r\n\r\n{\"a\":\"b c\"}";
  const std::string second =
      "DELETE /service/wallet/sync/ab%63d/pipe HTTP/1.1\r\nConnection: close\r\n"
      "Expect: 100-continue\r\nContent-Length: 11\r\n\r\n{\"d\":\"123\"}";
  const std::string old = "GET /x HTTP/1.0\r\n\r\n";
  const std::string all = first + second + old;
  // Pieces of 1 and 7 split heads, bodies and request boundaries in different places; a single
  // piece puts all three requests in the buffer at once.
  for (std::size_t piece : {std::size_t(1), std::size_t(7), all.size()}) {
    RequestReader reader(kBody);
    std::size_t at = 0;
    std::vector<Request> requests;
    std::vector<bool> keep;
    int continues = 0;
    while (requests.size() < 3) {
      // parse() comes before any new bytes because after take() the buffer may already hold the
      // next request; another piece is fed only when it answers More.
      Status status = reader.parse();
      if (status == Status::More) {
        // Fails instead of spinning if the reader still wants bytes after the whole input is in.
        ASSERT_LT(at, all.size()) << "pieces of " << piece;
        std::size_t n = std::min(piece, all.size() - at);
        std::memcpy(reader.space(n), all.data() + at, n);
        at += n;
        status = reader.received(n);
      }
      ASSERT_NE(status, Status::Refused);
      if (status == Status::Continue) ++continues;
      if (status == Status::Ready) {
        bool keep_alive = false;
        // take() hands over the finished request and reports through keep_alive whether the
        // connection stays open after it.
        requests.push_back(reader.take(keep_alive));
        keep.push_back(keep_alive);
      }
    }
    EXPECT_EQ(requests[0].method, "POST");
    // The query string is not part of the path.
    EXPECT_EQ(requests[0].path, "/auth/token");
    EXPECT_EQ(requests[0].header("authorization"), "Client s,t");  // the first one
    EXPECT_EQ(requests[0].body, "{\"a\":\"b c\"}");
    EXPECT_TRUE(keep[0]);
    EXPECT_EQ(requests[1].method, "DELETE");
    // %63 is percent-decoded to 'c'.
    EXPECT_EQ(requests[1].path, "/service/wallet/sync/abcd/pipe");
    // The request asks for Connection: close.
    EXPECT_FALSE(keep[1]);
    EXPECT_EQ(requests[2].path, "/x");
    EXPECT_FALSE(keep[2]);  // HTTP/1.0 closes unless asked otherwise
    // "100 Continue" is owed only while the body has not arrived with the head.
    EXPECT_EQ(continues, piece == all.size() ? 0 : 1) << "pieces of " << piece;
    // After the last request nothing may stay buffered once release() is called.
    reader.release();
    EXPECT_EQ(reader.buffered(), 0u);
  }
}

}  // namespace
}  // namespace tovr::server
