#include "service/service_config.h"

#include <gtest/gtest.h>

#include "core/text.h"

namespace tovr::service {
namespace {

using http::Scheme;

TEST(ServiceConfig, DefaultsComeFromTheOneDefaultsTable) {
  const ServiceConfig config;
  EXPECT_EQ(config.service_url, protocol::defaults::kServiceUrl);
  EXPECT_EQ(config.client_id, protocol::defaults::kClientId);
  EXPECT_EQ(config.client_secret, protocol::defaults::kClientSecret);
  EXPECT_EQ(config.application_key, protocol::defaults::kApplicationKey);
  EXPECT_TRUE(config.ca_file.empty());
  EXPECT_EQ(config.endpoint().scheme, Scheme::kHttps);
}

TEST(ServiceConfig, UsableUrls) {
  struct Case {
    const char16_t* url;
    ServiceEndpoint expected;
  };
  const Case cases[] = {
      {u"https://sync.example.com", {Scheme::kHttps, u"sync.example.com", 443, u""}},
      {u"HTTPS://Sync.Example.COM:8443/", {Scheme::kHttps, u"sync.example.com", 8443, u""}},
      {u"https://example.com/tovrin/api//", {Scheme::kHttps, u"example.com", 443, u"/tovrin/api"}},
      {u"https://example.com/a%20b", {Scheme::kHttps, u"example.com", 443, u"/a b"}},
      {u"http://127.0.0.1:8080", {Scheme::kHttp, u"127.0.0.1", 8080, u""}},
      {u"http://127.8.9.10/dev", {Scheme::kHttp, u"127.8.9.10", 80, u"/dev"}},
      {u"http://localhost:1", {Scheme::kHttp, u"localhost", 1, u""}},
      {u"http://[::1]:9000", {Scheme::kHttp, u"[::1]", 9000, u""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(to_system_utf8(c.url));
    EXPECT_EQ(parse_service_url(c.url), c.expected);
  }
}

TEST(ServiceConfig, RefusedUrls) {
  struct Case {
    const char16_t* url;
    const char16_t* code;
  };
  const Case cases[] = {
      // Plain HTTP away from this machine would carry passwords and keys in the clear.
      {u"http://sync.example.com", u"InsecureServiceUrl"},
      {u"http://10.0.0.1:8080", u"InsecureServiceUrl"},
      {u"http://128.0.0.1", u"InsecureServiceUrl"},
      {u"http://[::2]", u"InsecureServiceUrl"},
      {u"http://localhost.example.com", u"InsecureServiceUrl"},
      {u"ftp://example.com", u"InvalidServiceUrl"},
      {u"sync.example.com", u"InvalidServiceUrl"},
      {u"", u"InvalidServiceUrl"},
      {u"https://", u"InvalidServiceUrl"},
      {u"https://example.com:0", u"InvalidServiceUrl"},
      {u"https://example.com:65536", u"InvalidServiceUrl"},
      {u"https://exa mple.com", u"InvalidServiceUrl"},
      {u"https://user:secret@example.com", u"InvalidServiceUrl"},
      {u"https://example.com/api?x=1", u"InvalidServiceUrl"},
      {u"https://example.com/api#top", u"InvalidServiceUrl"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(to_system_utf8(c.url));
    try {
      parse_service_url(c.url);
      ADD_FAILURE() << "accepted";
    } catch (const ConfigError& e) {
      EXPECT_EQ(e.code(), c.code);
      EXPECT_FALSE(e.message().empty());
      // The URL may hold a password: the error never repeats it.
      EXPECT_EQ(e.full_text().find(u"secret"), std::u16string::npos);
    }
  }
}

TEST(ServiceConfig, LoopbackHosts) {
  struct Case {
    const char16_t* host;
    bool loopback;
  };
  const Case cases[] = {
      {u"localhost", true},
      {u"LocalHost", true},
      {u"127.0.0.1", true},
      {u"127.255.255.254", true},
      {u"::1", true},
      {u"[::1]", true},
      {u"[0:0:0:0:0:0:0:1]", true},
      {u"126.0.0.1", false},
      {u"0.0.0.0", false},
      {u"[::]", false},
      {u"127.0.0.1.nip.io", false},
      {u"example.com", false},
      {u"", false},
      {u"\u0661\u0662\u0667.0.0.1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(to_system_utf8(c.host));
    EXPECT_EQ(is_loopback_host(c.host), c.loopback);
  }
}

}  // namespace
}  // namespace tovr::service
