#include "service/http_headers.h"

#include <gtest/gtest.h>

#include "service/http_errors.h"

namespace tovr::http {
namespace {

TEST(HttpHeaders, CanonicalNames) {
  struct Case {
    std::u16string in, out;
  };
  const Case cases[] = {
      {u"content-type", u"Content-Type"},
      {u"CONTENT-TYPE", u"Content-Type"},
      {u"x-http-method-override", u"X-Http-Method-Override"},
      {u"ETag", u"Etag"},
      {u"-a--b", u"-A--B"},
      {u"www-authenticate", u"Www-Authenticate"},
      {u"x_y1Z", u"X_y1z"},
      {u"", u""},
      {u"\u00e9-\u00e9", u"\u00e9-\u00e9"},
  };
  for (const auto& c : cases) EXPECT_EQ(canonical_header_name(c.in), c.out);
}

TEST(HttpHeaders, ParsesStatusHeadersAndLength) {
  ResponseHead head = parse_response_head(
      {"HTTP/1.1 302 Found", "content-length:  \t42", "X-Dup: first", "x-dup: last",
       "Location: http://h/a:b", "Empty:", "Set-Cookie: \t  v ", "Caf\xc3\xa9: \xc3\xa9t\xc3\xa9"});
  EXPECT_EQ(head.status, 302);
  EXPECT_EQ(head.content_length, 42);
  const HeaderMap expected{{u"Content-Length", u"42"},     {u"X-Dup", u"last"},
                           {u"Location", u"http://h/a:b"}, {u"Empty", u""},
                           {u"Set-Cookie", u"v "},         {u"Caf\u00e9", u"\u00e9t\u00e9"}};
  EXPECT_EQ(head.headers, expected);
}

TEST(HttpHeaders, StatusLineRules) {
  EXPECT_EQ(parse_response_head({}).status, 0);
  EXPECT_EQ(parse_response_head({"HTTP/1.0 200"}).status, 200);  // exactly 12 characters
  EXPECT_EQ(parse_response_head({"HTTP/1.1 404 Not Found"}).content_length, 0);
  EXPECT_EQ(parse_response_head({"XXXXXXXXX7xx"}).status, 7);  // only position 9 is checked

  struct Case {
    std::vector<std::string> lines;
    std::u16string detail;
  };
  const Case failures[] = {
      {{"HTTP/1.1 20"}, u"no status code"},
      {{"HTTP/1.1 OK 200"}, u"no status code"},
      {{""}, u"no status code"},
      {{"HTTP/1.1 200 OK", "Server nginx"}, u"no colon in header"},
      {{"HTTP/1.1 200 OK", "A: b", ""}, u"no colon in header"},
  };
  for (const auto& c : failures) {
    try {
      parse_response_head(c.lines);
      ADD_FAILURE() << "accepted " << c.lines.front();
    } catch (const WinHttpError& e) {
      EXPECT_EQ(e.error_number(), error_code::kBadResponse);
      EXPECT_EQ(e.code(), u"12152");
      EXPECT_EQ(e.detail(), c.detail);
    }
  }
}

TEST(HttpHeaders, SplitsABlockAtLineEnds) {
  using Lines = std::vector<std::string>;
  EXPECT_EQ(split_header_block("HTTP/1.1 200 OK\r\nA: 1\nB: 2\r\n\r\nbody: x\r\n"),
            (Lines{"HTTP/1.1 200 OK", "A: 1", "B: 2"}));
  EXPECT_EQ(split_header_block("no end"), Lines{"no end"});
  EXPECT_EQ(split_header_block("\r\nA: 1"), Lines{});
}

}  // namespace
}  // namespace tovr::http
