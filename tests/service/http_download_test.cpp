#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <thread>

#include "core/file.h"
#include "core/memdata.h"
#include "core/text.h"
#include "service/http_client2.h"
#include "support/http_server.h"
#include "support/temp_dir.h"
#include "http_test_util.h"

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

std::vector<std::string> folder_entries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    ::closedir(d);
  }
  return names;
}

TEST(DownloadTemplate, Expansion) {
  struct Case {
    std::u16string templ, path, expected;
  };
  const Case cases[] = {
      {u"/d/{{base}}-new.{{ext}}", u"/a/setup.exe?x=1", u"/d/setup-new.exe"},
      {u"/d/{{name}}", u"/files/Setup.exe", u"/d/Setup.exe"},
      {u"/d/{{name}}", u"setup.tar.gz", u"/d/setup.tar.gz"},
      {u"{{base}}|{{ext}}", u"/a/archive.tar.gz", u"archive.tar|gz"},
      {u"{{base}}|{{ext}}", u"/a/README", u"README|"},
      {u"{{base}}|{{ext}}", u"/a.b/c", u"c|"},
      {u"{{name}}", u"C:\\dl\\x.msi?/y", u"x.msi"},
      {u"{{name}}", u"/a/?q=/b.exe", u""},
      {u"a{{other}}b{{}}c", u"/x.y", u"abc"},
      {u"{{name}}{{", u"/x.y", u"x.y{{"},          // no closing pair: left in place
      {u"{{na{{me}}}}", u"/x.y", u"}}"},           // the word runs to the first "}}"
      {u"{{name}}", u"/{{name}}", u"{{name}}"},    // inserted text is not scanned again
      {u"plain", u"/x.y", u"plain"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(expand_download_template(c.templ, c.path), c.expected) << to_system_utf8(c.templ);
}

class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clear_proxy_environment();
    for (int i = 0; i < 300'000; ++i) payload_.push_back(char(i * 7 % 251));
    server_.routes().Get("/a/setup.exe", [this](const httplib::Request& req, httplib::Response& res) {
      log_.add(req);
      res.set_content(payload_, "application/octet-stream");
    });
    server_.routes().Get("/small", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("small", "text/plain");
    });
    server_.start();
    temp_ = dir_.file("temp");
  }

  std::u16string url(const std::string& path) const {
    return widen("http://127.0.0.1:" + std::to_string(server_.port()) + path);
  }

  std::string payload_;
  RequestLog log_;
  HttpServer server_;
  test::TempDir dir_;
  std::string temp_;
};

TEST_F(DownloadTest, StreamsIntoTheExpandedDestination) {
  RecordingClient client(u"Tovrin", 30, true, false, false);
  client.set_temp_dir(from_system_utf8(temp_));  // created on demand
  EXPECT_TRUE(file::file_exists(from_system_utf8(temp_)));
  test::write_file(dir_.file("setup-new.exe"), "an older download");

  const std::u16string destination = client.download_url(
      url("/a/setup.exe?x=1"), from_system_utf8(dir_.path()) + u"/{{base}}-new.{{ext}}");
  EXPECT_EQ(destination, dir_.file16("setup-new.exe"));
  EXPECT_EQ(test::read_file(dir_.file("setup-new.exe")), payload_);
  EXPECT_TRUE(folder_entries(temp_).empty());
  EXPECT_EQ(log_.last().target, "/a/setup.exe?x=1");
  EXPECT_EQ(client.get_response_header(u"Content-Type"), u"application/octet-stream");
  EXPECT_TRUE(client.response_body().empty());  // streamed, never held in memory
  EXPECT_EQ(client.reports.back().kind, progress::kFinished);
  EXPECT_EQ(client.reports.back().a, payload_.size());
}

TEST_F(DownloadTest, SinkReceivesTheBodyOnlyDuringItsRequest) {
  RecordingClient client;
  client.set_host(u"127.0.0.1", server_.port(), Scheme::kHttp);
  MemData sink;
  ASSERT_TRUE(client.request_to_sink(sink, u"/small"));
  EXPECT_EQ(sink.view(), "small");
  EXPECT_TRUE(client.response_body().empty());
  ASSERT_TRUE(client.request(u"GET", u"/small"));
  EXPECT_EQ(client.response_body(), "small");
  EXPECT_EQ(sink.view(), "small");
}

TEST_F(DownloadTest, FailedDownloadsLeaveNoFileBehind) {
  RawServer broken([](RawConnection& c, const Event&) {
    if (c.read_request().empty()) return;
    c.send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\npartial");
  });
  RawServer stalling([](RawConnection& c, const Event& stopping) {
    if (c.read_request().empty()) return;
    c.send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\npartial");
    stopping.wait_for(60s);
  });
  RawServer redirecting([](RawConnection& c, const Event&) {
    if (c.read_request().empty()) return;
    c.send("HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\nContent-Length: 5\r\n\r\nmoved");
  });
  auto raw_url = [](const RawServer& s) {
    return widen("http://127.0.0.1:" + std::to_string(s.port()) + "/a/setup.exe");
  };
  struct Case {
    const char* what;
    std::u16string source;
    std::u16string error_class, detail;
  };
  const Case cases[] = {
      {"not found", url("/missing/setup.exe"), u"HttpUnexpectedResponse", u"404"},
      {"redirect", raw_url(redirecting), u"HttpUnexpectedResponse", u"302"},
      {"connection lost", raw_url(broken), u"WinHttpError", u""},
      {"stalled", raw_url(stalling), u"HttpTimeout", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingClient client(u"Tovrin", 1, true, false, false);
    client.set_temp_dir(from_system_utf8(temp_));
    try {
      client.download_url(c.source, from_system_utf8(dir_.file("{{name}}")));
      ADD_FAILURE() << "downloaded";
    } catch (const Exception& e) {
      EXPECT_EQ(e.class_name(), c.error_class);
      EXPECT_EQ(e.detail(), c.detail);
    }
    EXPECT_TRUE(folder_entries(temp_).empty());
    EXPECT_FALSE(file::file_exists(dir_.file16("setup.exe")));
  }
}

TEST_F(DownloadTest, CanceledDownloadLeavesNoFileBehind) {
  Event sent;
  RawServer stalling([&](RawConnection& c, const Event& stopping) {
    if (c.read_request().empty()) return;
    c.send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\npartial");
    sent.set();
    stopping.wait_for(60s);
  });
  RecordingClient client;
  client.set_temp_dir(from_system_utf8(temp_));
  std::thread canceler([&] {
    sent.wait_for(10s);
    client.cancel();
  });
  EXPECT_THROW(client.download_url(widen("http://127.0.0.1:" + std::to_string(stalling.port()) +
                                         "/a/setup.exe"),
                                   from_system_utf8(dir_.file("{{name}}"))),
               OperationCanceled);
  canceler.join();
  EXPECT_TRUE(folder_entries(temp_).empty());
  EXPECT_FALSE(file::file_exists(dir_.file16("setup.exe")));
}

}  // namespace
}  // namespace tovr::http
