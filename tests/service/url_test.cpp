/*
 * Tests the URL helpers: percent encoding in path and form mode and its reverse, form encoding of
 * a JsonObject, splitting a URL into its parts, rejecting URLs that cannot be a request target
 * with WinHttpError kInvalidUrl, and building a request target. Each test checks inputs from a
 * table against the expected output.
 */
#include "service/url.h"

#include <gtest/gtest.h>

#include "service/http_errors.h"

namespace tovr::http {
namespace {

// Form mode differs from path mode in two ways: a space becomes '+' and '/' is escaped. Both modes
// write hex in lower case.
TEST(PercentEncode, PathAndFormModes) {
  struct Case {
    std::u16string text;
    std::string path, form;
  };
  // The emoji case shows that each surrogate is encoded on its own as three bytes, not as one
  // four-byte sequence.
  const Case cases[] = {
      {u"AZaz09_.-~", "AZaz09_.-~", "AZaz09_.-~"},
      {u"/a b/", "/a%20b/", "%2fa+b%2f"},
      {u"a+b&c=d?e#f%", "a%2bb%26c%3dd%3fe%23f%25", "a%2bb%26c%3dd%3fe%23f%25"},
      // Each UTF-16 unit on its own: two bytes, three bytes, and a surrogate pair as 2 x 3 bytes.
      {u"\u00e9", "%c3%a9", "%c3%a9"},
      {u"\u20ac", "%e2%82%ac", "%e2%82%ac"},
      {u"\U0001F600", "%ed%a0%bd%ed%b8%80", "%ed%a0%bd%ed%b8%80"},
      {u"\r\n", "%0d%0a", "%0d%0a"},
      {u"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(percent_encode(c.text, EncodeMode::kPath), c.path);
    EXPECT_EQ(percent_encode(c.text, EncodeMode::kForm), c.form);
  }
}

TEST(PercentEncode, DecodingReversesPathMode) {
  for (std::u16string text : {u"/files/Tovrin Setup.exe", u"/\u00e9t\u00e9/\u20ac 100%", u"/"}) {
    std::u16string back;
    ASSERT_TRUE(percent_decode_path(percent_encode(text, EncodeMode::kPath), back));
    EXPECT_EQ(back, text);
  }
  std::u16string out = u"unchanged";
  // Upper-case hex is decoded; "%zz" and a trailing "%4" are kept as written.
  EXPECT_TRUE(percent_decode_path("/a%2Fb%zz%4", out));  // upper-case hex; bad escapes kept
  EXPECT_EQ(out, u"/a/b%zz%4");
  out = u"unchanged";
  // When decoding fails, the output string is left as it was.
  EXPECT_FALSE(percent_decode_path("/%ff%fe", out));  // bytes that would not survive re-encoding
  EXPECT_EQ(out, u"unchanged");
}

TEST(FormEncode, KeysInOrderJoinedByAmpersand) {
  EXPECT_EQ(form_encode({}), "");
  service::JsonObject params{{u"q", u"a b"}, {u"a", u"x&y=z"}, {u"\u00e9", u""}};
  // The pairs come out ordered by key (a, q, then é), not in the order they were given.
  EXPECT_EQ(form_encode(params), "a=x%26y%3dz&q=a+b&%c3%a9=");
}

TEST(ParseUrl, Parts) {
  struct Case {
    std::u16string text;
    Scheme scheme;
    std::u16string host;
    int port;
    std::u16string path;
    std::string query;
    bool has_query;
    std::u16string fragment;
  };
  // The host is lower-cased, the user info is dropped, an empty or missing port gives the default
  // for the scheme, an IPv6 host keeps its brackets, and a bare '?' still sets has_query.
  const Case cases[] = {
      {u"http://Example.COM/a/b?x=1&y=%20#top", Scheme::kHttp, u"example.com", 80, u"/a/b",
       "x=1&y=%20", true, u"top"},
      {u"HTTPS://host", Scheme::kHttps, u"host", 443, u"/", "", false, u""},
      {u"https://user:pw@host:8443?q", Scheme::kHttps, u"host", 8443, u"/", "q", true, u""},
      {u"http://127.0.0.1:5000/files/Tovrin%20Setup.exe", Scheme::kHttp, u"127.0.0.1", 5000,
       u"/files/Tovrin Setup.exe", "", false, u""},
      {u"http://[::1]:81/x", Scheme::kHttp, u"[::1]", 81, u"/x", "", false, u""},
      {u"http://h:/p?", Scheme::kHttp, u"h", 80, u"/p", "", true, u""},
      // Bytes that may not stand in a query are escaped; what may is kept as written.
      {u"http://h/p?a b\"<\u00e9%41", Scheme::kHttp, u"h", 80, u"/p", "a%20b%22%3c%c3%a9%41", true,
       u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    Url url = parse_url(c.text);
    EXPECT_EQ(url.scheme, c.scheme);
    EXPECT_EQ(url.host, c.host);
    EXPECT_EQ(url.port, c.port);
    EXPECT_EQ(url.path, c.path);
    EXPECT_EQ(url.query, c.query);
    EXPECT_EQ(url.has_query, c.has_query);
    EXPECT_EQ(url.fragment, c.fragment);
  }
}

TEST(ParseUrl, RejectsWhatCannotBeARequestTarget) {
  // Empty input, a relative path, another scheme, an empty host, a space, a backslash, a port out
  // of range, bad brackets and CR/LF all fail in the same way.
  for (std::u16string text :
       {u"", u"/relative", u"host/path", u"ftp://host/", u"http:/host", u"http://", u"http://:80/",
        u"http://a b/", u"http://evil.com\\/x", u"http://h:0/", u"http://h:65536/", u"http://h:8x/",
        u"http://[::1/", u"http://[zz]/", u"http://h\r\nX: y/"}) {
    SCOPED_TRACE(std::string(text.begin(), text.end()));
    try {
      parse_url(text);
      ADD_FAILURE() << "accepted";
    } catch (const WinHttpError& e) {
      EXPECT_EQ(e.error_number(), error_code::kInvalidUrl);
      EXPECT_EQ(e.detail(), u"invalid URL");
    }
  }
}

TEST(RequestTarget, EncodedPathPlusQuery) {
  // A '?' inside the path is escaped as %3f; has_query with an empty query still adds the '?'.
  EXPECT_EQ(request_target(u"/a b/c?d", "x=1", true), "/a%20b/c%3fd?x=1");
  EXPECT_EQ(request_target(u"/a", "", false), "/a");
  EXPECT_EQ(request_target(u"/a", "", true), "/a?");
}

}  // namespace
}  // namespace tovr::http
