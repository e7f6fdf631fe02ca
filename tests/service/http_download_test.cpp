/*
 * Tests downloading: expand_download_template turns a destination template with {{name}}, {{base}}
 * and {{ext}} into a path taken from a URL path, and download_url streams a response into a
 * temporary folder, runs the client's verifier on the finished file and only then moves it to the
 * expanded destination. The fixture serves a 300 000-byte payload and logs requests, while raw
 * servers give broken, stalled and redirecting answers. Each failure case checks that the
 * temporary folder is empty afterwards and that no destination file appears.
 */
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "core/file.h"
#include "core/memdata.h"
#include "core/text.h"
#include "http_test_util.h"
#include "service/http_client2.h"
#include "support/http_server.h"
#include "support/temp_dir.h"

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

// Lists a folder without "." and ".."; a folder that cannot be opened gives an empty list.
std::vector<std::string> folder_entries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
        names.push_back(e->d_name);
    ::closedir(d);
  }
  return names;
}

TEST(DownloadTemplate, Expansion) {
  struct Case {
    std::u16string templ, path, expected;
  };
  // {{name}} is the last path segment without the query; {{base}} and {{ext}} split it at its last
  // dot, e.g. archive.tar.gz → "archive.tar" and "gz". A name without a dot gives an empty ext,
  // and a dot in a folder ("/a.b/c") does not count.
  const Case cases[] = {
      {u"/d/{{base}}-new.{{ext}}", u"/a/setup.exe?x=1", u"/d/setup-new.exe"},
      {u"/d/{{name}}", u"/files/Setup.exe", u"/d/Setup.exe"},
      {u"/d/{{name}}", u"setup.tar.gz", u"/d/setup.tar.gz"},
      {u"{{base}}|{{ext}}", u"/a/archive.tar.gz", u"archive.tar|gz"},
      {u"{{base}}|{{ext}}", u"/a/README", u"README|"},
      {u"{{base}}|{{ext}}", u"/a.b/c", u"c|"},
      {u"{{name}}", u"C:\\dl\\x.msi?/y", u"x.msi"},
      // Whichever separator comes last ends the folder part (a decoded "%5C%2F..%2F").
      {u"/d/{{name}}", u"/x\\/../victim.txt", u"/d/victim.txt"},
      {u"/d/{{name}}", u"/x/..\\victim.txt", u"/d/victim.txt"},
      {u"/d/{{name}}", u"/a/..b", u"/d/..b"},
      {u"a{{other}}b{{}}c", u"/x.y", u"abc"},
      {u"{{name}}{{", u"/x.y", u"x.y{{"},        // no closing pair: left in place
      {u"{{na{{me}}}}", u"/x.y", u"}}"},         // the word runs to the first "}}"
      {u"{{name}}", u"/{{name}}", u"{{name}}"},  // inserted text is not scanned again
      {u"plain", u"/x.y", u"plain"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(expand_download_template(c.templ, c.path), c.expected) << to_system_utf8(c.templ);

  // A name that would not stay inside the template's folder is refused wherever it is used.
  const std::u16string nul_name = std::u16string(u"/a/x") + u'\0' + u"y";
  // Each path has no usable name: an empty last segment, only a query, "." or "..", or an empty
  // path; each template word refuses them with kInvalidUrl.
  const std::u16string refused[] = {u"/a/",    u"/a/?q=/b.exe", u"/a/.", u"/a/..",
                                    u"/a\\..", u"..",           u"",     nul_name};
  for (const std::u16string& path : refused) {
    for (std::u16string_view templ : {u"/d/{{name}}", u"/d/{{base}}.x", u"/d/f.{{ext}}"}) {
      SCOPED_TRACE(to_system_utf8(path) + " " + to_system_utf8(templ));
      try {
        expand_download_template(templ, path);
        ADD_FAILURE() << "expanded";
      } catch (const WinHttpError& e) {
        EXPECT_EQ(e.error_number(), error_code::kInvalidUrl);
        EXPECT_EQ(e.detail(), u"no file name in the URL");
      }
    }
    // A template that takes nothing from the path does not depend on it.
    EXPECT_EQ(expand_download_template(u"/d/fixed{{other}}", path), u"/d/fixed");
  }
  // Names whose base alone is "." or "..": usable as a whole name, refused as a base.
  for (std::u16string_view path : {u"/a/...", u"/a/..x"}) {
    SCOPED_TRACE(to_system_utf8(std::u16string(path)));
    EXPECT_NO_THROW(expand_download_template(u"/d/{{name}}", path));
    EXPECT_THROW(expand_download_template(u"/d/{{base}}/setup.run", path), WinHttpError);
  }
}

class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clear_proxy_environment();
    // 300 000 bytes of i·7 mod 251, so a dropped or misplaced byte changes the content.
    for (int i = 0; i < 300'000; ++i) payload_.push_back(char(i * 7 % 251));
    server_.routes().Get("/a/setup.exe",
                         [this](const httplib::Request& req, httplib::Response& res) {
                           log_.add(req);
                           res.set_content(payload_, "application/octet-stream");
                         });
    server_.routes().Get("/small", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("small", "text/plain");
    });
    // Any other GET is logged and answered with 404.
    server_.routes().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      log_.add(req);
      res.status = 404;
    });
    server_.start();
    // Only a path: set_temp_dir creates the folder.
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
  RecordingClient client({.timeout_seconds = 30, .follow_redirects = false});
  client.set_temp_dir(from_system_utf8(temp_));  // created on demand
  EXPECT_TRUE(file::file_exists(from_system_utf8(temp_)));
  // An existing file at the destination is overwritten.
  test::write_file(dir_.file("setup-new.exe"), "an older download");

  const std::u16string destination = client.download_url(
      url("/a/setup.exe?x=1"), from_system_utf8(dir_.path()) + u"/{{base}}-new.{{ext}}");
  EXPECT_EQ(destination, dir_.file16("setup-new.exe"));
  EXPECT_EQ(test::read_file(dir_.file("setup-new.exe")), payload_);
  // Nothing is left in the temporary folder once the file has been moved to its destination.
  EXPECT_TRUE(folder_entries(temp_).empty());
  EXPECT_EQ(log_.last().target, "/a/setup.exe?x=1");
  EXPECT_EQ(client.get_response_header(u"Content-Type"), u"application/octet-stream");
  EXPECT_TRUE(client.response_body().empty());  // streamed, never held in memory
  EXPECT_EQ(client.reports.back().kind, progress::kFinished);
  EXPECT_EQ(client.reports.back().a, payload_.size());
}

TEST_F(DownloadTest, OnlyAVerifiedDownloadReachesItsNameInsideTheFolder) {
  ASSERT_EQ(::mkdir(dir_.file("dl").c_str(), 0700), 0);
  test::write_file(dir_.file("victim.txt"), "precious");
  test::write_file(dir_.file("dl/setup.exe"), "the previous download");
  const std::u16string templ = dir_.file16("dl/{{name}}");
  struct Case {
    const char* what;
    std::string path;
    bool accept;
    std::string error;  // class of the expected error
    int requests;
  };
  // The verifier rejects the first case after one request. Encoded separators decode to a name of
  // victim.txt inside dl/, which the server answers with 404. No name, or "..", is refused before
  // any request.
  const Case cases[] = {
      {"refused by the check", "/a/setup.exe", false, "WalletError", 1},
      // Asks for .../victim.txt inside dl/, which the server does not have.
      {"name with encoded separators", "/a/x%5C%2F..%2Fvictim.txt", true, "HttpUnexpectedResponse",
       1},
      {"no file name", "/a/", true, "WinHttpError", 0},
      {"dot dot", "/a/%2E%2E", true, "WinHttpError", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t before = log_.size();
    RecordingClient client;
    client.set_temp_dir(from_system_utf8(temp_));
    std::vector<std::string> checked;
    client.verifier = [&](const std::u16string& temp_path, const std::u16string& destination) {
      // The complete download is checked under its temporary name, the old file still in place.
      checked.push_back(test::read_file(to_system_utf8(temp_path)));
      EXPECT_EQ(destination, dir_.file16("dl/setup.exe"));
      EXPECT_EQ(test::read_file(dir_.file("dl/setup.exe")), "the previous download");
      if (!c.accept) throw wallet::WalletError(u"InvalidUpdateImage");
    };
    try {
      client.download_url(url(c.path), templ);
      ADD_FAILURE() << "downloaded";
    } catch (const Exception& e) {
      EXPECT_EQ(to_system_utf8(e.class_name()), c.error);
    }
    EXPECT_EQ(log_.size() - before, static_cast<std::size_t>(c.requests));
    // The verifier runs only in the rejected case, and it sees the whole payload.
    EXPECT_EQ(checked, std::vector<std::string>(c.accept ? 0 : 1, payload_));
    EXPECT_TRUE(folder_entries(temp_).empty());
    // dl/ still holds only the old setup.exe, and the file outside it is untouched.
    EXPECT_EQ(folder_entries(dir_.file("dl")), std::vector<std::string>{"setup.exe"});
    EXPECT_EQ(test::read_file(dir_.file("victim.txt")), "precious");
    EXPECT_EQ(test::read_file(dir_.file("dl/setup.exe")), "the previous download");
  }

  // Accepted: the checked bytes replace the old file.
  RecordingClient client;
  client.set_temp_dir(from_system_utf8(temp_));
  int checks = 0;
  // A verifier that returns normally accepts the file.
  client.verifier = [&](const std::u16string&, const std::u16string&) { ++checks; };
  EXPECT_EQ(client.download_url(url("/a/setup.exe"), templ), dir_.file16("dl/setup.exe"));
  EXPECT_EQ(checks, 1);
  EXPECT_EQ(test::read_file(dir_.file("dl/setup.exe")), payload_);
}

TEST_F(DownloadTest, TemporaryFolderMustBeTheUsersOwn) {
  ASSERT_EQ(::mkdir(dir_.file("open").c_str(), 0700), 0);
  // A folder anyone may write to is refused with FileError; a new nested folder is created with
  // mode 0700.
  ASSERT_EQ(::chmod(dir_.file("open").c_str(), 0777), 0);
  RecordingClient client;
  EXPECT_THROW(client.set_temp_dir(dir_.file16("open")), file::FileError);
  client.set_temp_dir(dir_.file16("new/temp"));
  struct stat st {};
  ASSERT_EQ(::stat(dir_.file("new/temp").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(DownloadTest, SinkReceivesTheBodyOnlyDuringItsRequest) {
  RecordingClient client;
  client.set_host(u"127.0.0.1", server_.port(), Scheme::kHttp);
  MemData sink;
  // request_to_sink writes the body to the sink and keeps none of it in memory; the next ordinary
  // request neither uses the sink nor changes it.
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
    // Promises 100 000 bytes, sends 7 and returns, so the body ends short.
    c.send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\npartial");
  });
  RawServer stalling([](RawConnection& c, const Event& stopping) {
    if (c.read_request().empty()) return;
    c.send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\npartial");
    stopping.wait_for(60s);
  });
  // A raw server, so the 302 is answered by something the download does not follow.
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
  // The expected error class for each failure; for an unexpected status the detail is that status,
  // e.g. "404" or "302".
  const Case cases[] = {
      {"not found", url("/missing/setup.exe"), u"HttpUnexpectedResponse", u"404"},
      {"redirect", raw_url(redirecting), u"HttpUnexpectedResponse", u"302"},
      {"connection lost", raw_url(broken), u"WinHttpError", u""},
      {"stalled", raw_url(stalling), u"HttpTimeout", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A one-second limit so the stalled case ends quickly; with following off, the 302 is an error
    // rather than a redirect.
    RecordingClient client({.timeout_seconds = 1, .follow_redirects = false});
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
  // Sets sent after the partial bytes go out, so the cancel comes in the middle of the transfer.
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
  EXPECT_THROW(client.download_url(
                   widen("http://127.0.0.1:" + std::to_string(stalling.port()) + "/a/setup.exe"),
                   from_system_utf8(dir_.file("{{name}}"))),
               OperationCanceled);
  canceler.join();
  EXPECT_TRUE(folder_entries(temp_).empty());
  EXPECT_FALSE(file::file_exists(dir_.file16("setup.exe")));
}

}  // namespace
}  // namespace tovr::http
