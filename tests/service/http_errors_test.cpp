#include "service/http_errors.h"

#include <gtest/gtest.h>

#include "service/curl_errors.h"

namespace tovr::http {
namespace {

TEST(HttpErrors, NamesCodesAndMessages) {
  struct Case {
    const Exception& error;
    std::u16string class_name, code, full_text;
  };
  const HttpProxyError auth(u"AuthRequired"), method(u"UnsupportedAuthMethod"), other(u"Other");
  const WinHttpError timeout(12002), bad(12152, u"no status code"),
      curl_text(12029, {}, u"Failed to connect"), unknown(4711);
  const HttpUnexpectedResponse unexpected(404);
  const HttpTimeout idle;
  const HttpTooManyRedirection redirects;
  const Case cases[] = {
      {auth, u"HttpProxyError", u"AuthRequired",
       u"Proxy authentication failed. Please check your proxy settings."},
      {method, u"HttpProxyError", u"UnsupportedAuthMethod", u"Unsupported proxy authentication"},
      {other, u"HttpProxyError", u"Other", u"HttpProxyError/Other"},
      {timeout, u"WinHttpError", u"12002", u"The operation timed out"},
      {bad, u"WinHttpError", u"12152",
       u"The server returned an invalid or unrecognized response: no status code"},
      {curl_text, u"WinHttpError", u"12029", u"Failed to connect"},
      {unknown, u"WinHttpError", u"4711", u"WinHttpError/4711"},
      {unexpected, u"HttpUnexpectedResponse", u"", u"HttpUnexpectedResponse: 404"},
      {idle, u"HttpTimeout", u"", u"HttpTimeout"},
      {redirects, u"HttpTooManyRedirection", u"", u"HttpTooManyRedirection"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.class_name(), c.class_name);
    EXPECT_EQ(c.error.code(), c.code);
    EXPECT_EQ(c.error.full_text(), c.full_text);
  }
  // Across threads the holder keeps what callers test.
  ErrorHolder held(bad);
  EXPECT_EQ(held.class_name(), u"WinHttpError");
  EXPECT_EQ(held.code(), u"12152");
  EXPECT_EQ(held.detail(), u"no status code");
}

TEST(HttpErrors, TransportFailuresKeepTheNumbersOthersRelyOn) {
  struct Case {
    CURLcode code;
    int number;
    bool network_down;
  };
  const Case cases[] = {
      {CURLE_OPERATION_TIMEDOUT, 12002, true},    {CURLE_COULDNT_RESOLVE_HOST, 12007, true},
      {CURLE_COULDNT_RESOLVE_PROXY, 12007, true}, {CURLE_COULDNT_CONNECT, 12029, true},
      {CURLE_WEIRD_SERVER_REPLY, 12152, false},   {CURLE_GOT_NOTHING, 12152, false},
      {CURLE_UNSUPPORTED_PROTOCOL, 12152, false}, {CURLE_PEER_FAILED_VERIFICATION, 12045, false},
      {CURLE_SSL_CONNECT_ERROR, 12157, false},    {CURLE_RECV_ERROR, 12030, false},
      {CURLE_URL_MALFORMAT, 12005, false},        {CURLE_ABORTED_BY_CALLBACK, 12017, false},
      {CURLE_FILESIZE_EXCEEDED, 12004, false},
  };
  for (const auto& c : cases) {
    WinHttpError e = transport_error(c.code, "", true);
    EXPECT_EQ(e.error_number(), c.number) << c.code;
    EXPECT_FALSE(e.message().empty()) << c.code;  // libcurl's description of the code
    EXPECT_EQ(marks_network_down(c.number), c.network_down) << c.code;
  }
  WinHttpError detailed = transport_error(CURLE_COULDNT_CONNECT, "Failed to connect\n", true);
  EXPECT_EQ(detailed.message(), u"Failed to connect");
  EXPECT_EQ(transport_error(CURLE_GOT_NOTHING, "", false).detail(), u"no status code");
  EXPECT_EQ(transport_error(CURLE_WEIRD_SERVER_REPLY, "", true).detail(), u"");
  EXPECT_THROW(transport_error(CURLE_OUT_OF_MEMORY, "", true), OutOfMemory);
}

}  // namespace
}  // namespace tovr::http
