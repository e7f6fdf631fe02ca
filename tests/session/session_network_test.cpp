// The session's threads against scripted loopback servers: proxy credentials through the
// session's questions, an update check that never involves the account, and update downloads
// from a service that does not play fair.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "core/base64.h"
#include "core/clock.h"
#include "core/file.h"
#include "core/text.h"
#include "session/session_end.h"
#include "session_test_support.h"
#include "support/http_server.h"
#include "support/process_state.h"
#include "support/temp_dir.h"
#include "update_signing.h"

namespace tovr::wallet::test {
namespace {

service::ServiceConfig loopback_config(int port) {
  service::ServiceConfig c;
  c.service_url = u"http://127.0.0.1:" + to_decimal(static_cast<std::uint32_t>(port));
  return c;
}

// Each test of this fixture sends its sessions through one loopback server acting as a forward
// proxy. Every GET goes through the handler set up in SetUp, which counts the requests it refuses.
class ProxyCredentials : public ::testing::Test {
 protected:
  // The first case answers user proxy-user with password pa:ss and expects the stored value to be
  // the base64 of this exact string. So the session joins the two with a single colon and keeps
  // the password's own colons.
  const std::string good_pair = "proxy-user:pa:ss";  // a password may hold colons

  void SetUp() override {
    // Called before http_proxy is set at the end of SetUp, so this clearing cannot undo that
    // setting.
    clear_proxy_environment();
    // A forward proxy that insists on Basic credentials and then answers the time itself.
    proxy.routes().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      // The header must equal Basic plus the base64 of good_pair exactly. A missing header, other
      // credentials or another scheme all take the refusal branch.
      if (req.get_header_value("Proxy-Authorization") !=
          "Basic " + to_system_utf8(service::base64_encode(good_pair))) {
        // Counted before answering, so a case's refusals equal the number of requests the session
        // sent without the right header.
        ++refusals;
        // A 407 with a Basic challenge is the refusal the cases react to. The session then either
        // asks a proxy_auth question or, with stored credentials, retries without asking.
        res.status = 407;
        res.set_header("Proxy-Authenticate", "Basic realm=\"office\"");
        res.set_content("authenticate first", "text/plain");
        return;
      }
      // Accepted requests get a time answer, which the adjust_time task started in the test reads.
      // The content is fixed, so every case that finishes sees the same answer.
      res.set_content(R"({"res_code":"OK","res_mesg":"","utc_now":"1700000000"})",
                      "application/json");
    });
    proxy.start();
    // Set last, once proxy.port() is known. The optional holds the guard back until then and lets
    // TearDown drop it early.
    proxy_variable.emplace("http_proxy", "http://127.0.0.1:" + std::to_string(proxy.port()));
  }
  void TearDown() override {
    // Drops the http_proxy setting before finish_threads runs, rather than leaving it to member
    // destruction.
    proxy_variable.reset();
    finish_threads();
  }

  // Atomic because the handler runs on the server's threads while the test body resets and reads
  // it.
  std::atomic<int> refusals{0};
  tovr::test::HttpServer proxy;
  tovr::test::ClockCorrectionGuard no_correction;
  std::optional<tovr::test::EnvironmentGuard> proxy_variable;
};

// Every case starts a fresh session on the same proxy and runs adjust_time on the idle-net thread.
// It then checks which proxy_auth questions were asked, how many requests were refused and whether
// the credentials ended up stored.
TEST_F(ProxyCredentials, AskedOnRefusalAndStored) {
  const std::u16string good = service::base64_encode(good_pair);
  struct Case {
    const char* what;
    std::string stored_state;
    std::optional<std::deque<Answer>> answers;  // unset: a session without user interface
    // Expected end status of the adjust_time task.
    int end;
    // The proxy_auth questions in the order asked, each with the username and password it was
    // pre-filled with.
    std::vector<JsonObject> questions;
    // Expected count of 407 answers from the proxy.
    int refusals;
  };
  // In every case the first request goes out without credentials and is refused once. A right
  // answer lets the retry pass (1 refusal). A wrong answer is refused too, and the next question
  // comes pre-filled with proxy-user and wrong (2 refusals). Stored credentials are sent after
  // that first refusal with no question. A cancel, or no user interface, stops after the one
  // refusal.
  const Case cases[] = {
      {"asked, then stored",
       "",
       std::deque<Answer>{{Answer::kCredentials, u"proxy-user", u"pa:ss"}},
       status::kFinished,
       {{{u"username", u""}, {u"password", u""}}},
       1},
      {"asked again with what was refused",
       "",
       std::deque<Answer>{{Answer::kCredentials, u"proxy-user", u"wrong"},
                          {Answer::kCredentials, u"proxy-user", u"pa:ss"}},
       status::kFinished,
       {{{u"username", u""}, {u"password", u""}},
        {{u"username", u"proxy-user"}, {u"password", u"wrong"}}},
       2},
      {"stored ones used without asking",
       R"({"proxy_auth":")" + to_system_utf8(good) + "\"}",
       std::nullopt,
       status::kFinished,
       {},
       1},
      {"canceled",
       "",
       std::deque<Answer>{Answer::cancel()},
       status::kCanceled,
       {{{u"username", u""}, {u"password", u""}}},
       1},
      {"no user interface",
       "",
       std::nullopt,
       status::kFailed,
       {{{u"username", u""}, {u"password", u""}}},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The proxy and its counter outlive each case, so the count starts over here.
    refusals = 0;
    TestSession s(loopback_config(proxy.port()));
    // Set before start so the session begins from this persisted state. The third case's state
    // carries the base64 pair under proxy_auth.
    s.stored_state = c.stored_state;
    // An unset optional means no user interface answers questions. The fifth case relies on that
    // to end failed rather than canceled.
    s.proxy_answers = c.answers;
    // Bits 0 to 2 are set, so status reports of threads 0, 1 and 2 are recorded.
    s.set_status_mask(0b111);
    s.start();
    // The case's only request: it goes to the service URL through the http_proxy set by the
    // fixture.
    s.start_task(Session::kIdleNetIndex, u"adjust_time", {});
    // On a wrong end the case stops here and prints the session's full error text, since the later
    // checks would mean nothing.
    ASSERT_EQ(s.wait_task_end(Session::kIdleNetIndex), c.end)
        << to_system_utf8(s.error(Session::kIdleNetIndex).full_text());
    // The fifth case expects a question although nobody can answer it: the question is recorded
    // even without a user interface.
    EXPECT_EQ(s.questions_of(u"proxy_auth"), c.questions);
    EXPECT_EQ(refusals.load(), c.refusals);
    // A finished case must hold the base64 pair in the auth state and also write it out on an
    // explicit save. The saved text is searched as raw UTF-8.
    if (c.end == status::kFinished) {
      EXPECT_EQ(s.auth_state().get_text(u"proxy_auth"), good);
      s.save_auth_state_now();
      ASSERT_FALSE(s.saved_states.empty());
      EXPECT_NE(s.saved_states.back().find(to_system_utf8(good)), std::string::npos);
    } else {
      // A canceled or failed question leaves no proxy_auth behind, so refused or unanswered
      // credentials are not kept.
      EXPECT_FALSE(s.auth_state().has(u"proxy_auth"));
    }
    if (c.end == status::kFailed) {
      // describe joins the error's class and code with a slash.
      EXPECT_EQ(describe(s.error(Session::kIdleNetIndex)), "HttpProxyError/AuthRequired");
    }
    // Stopped inside the loop, so each case ends its session before the next one starts.
    s.stop();
  }
}

// Signing off never waits for the service, whatever becomes of the request that ends the
// account's session there: the local state is cleared and saved at once.
TEST(SignOff, CompletesWhateverTheServiceDoes) {
  clear_proxy_environment();
  // A signed-in wallet with session S0, token Client S0,T0 and stored proxy credentials. Every key
  // listed in the saved-state check below must vanish on sign-off.
  const std::string stored =
      R"({"username":"ann@example.com","userid":"7","session":"S0","authkey":"K0",)"
      R"("auth_token":"Client S0,T0","proxy_auth":"cHg6cHc=","dbv_server":"3"})";
  struct Case {
    const char* what;
    int answer;  // 0: an error answer; 1: holds the request until the test lets it go
  };
  for (const Case& c :
       {Case{"the service answers an error", 0}, Case{"the service holds the request", 1}}) {
    SCOPED_TRACE(c.what);
    tovr::test::HttpServer service;
    // received is set when the request reaches the handler; release lets a held handler go on.
    tovr::test::Event received, release;
    // Guards the two header copies, which are written on the server thread and read by the test
    // afterwards.
    std::mutex mutex;
    std::string authorization, override_method;
    service.routes().Post(
        "/service/wallet/session", [&](const httplib::Request& req, httplib::Response& res) {
          {
            std::lock_guard lock(mutex);
            authorization = req.get_header_value("Authorization");
            // The ending request is a POST carrying a DELETE override, checked at the end of each
            // case.
            override_method = req.get_header_value("X-Http-Method-Override");
          }
          received.set();
          // Holds the request for up to 30 seconds, long enough for the test to see that sign-off
          // has already completed.
          if (c.answer == 1) release.wait_for(30s);
          // Both cases end with an error answer; in the held case it comes only after release.
          res.set_content(R"({"res_code":"InternalError","res_mesg":"The service failed."})",
                          "application/json");
        });
    service.start();
    TestSession s(loopback_config(service.port()));
    s.stored_state = stored;
    s.start();
    // The argument is true only in the error-answer case, so both values run. The checks below are
    // the same for both.
    s.sign_off(c.answer == 0);
    // Signed off and saved before the service has answered (or even heard) anything.
    EXPECT_FALSE(s.signed_in());
    ASSERT_FALSE(s.saved_states.empty());
    // A plain substring search over the saved JSON, so each key must be absent anywhere in the
    // text, not only at the top level.
    for (const char* gone : {"session", "authkey", "auth_token", "proxy_auth", "userid"})
      EXPECT_EQ(s.saved_states.back().find(gone), std::string::npos) << gone;
    // The request still goes out after sign_off has returned; this waits for it to arrive.
    ASSERT_TRUE(received.wait_for(30s));
    if (c.answer == 1) {
      // Called with 0 so it does not wait; it returns false while the handler still holds the
      // request.
      EXPECT_FALSE(wait_for_service_session_ends(0));  // still held: nobody waited for it
      release.set();
    }
    // In the error case this is true as soon as the answer comes; in the held case, only after the
    // release above.
    EXPECT_TRUE(wait_for_service_session_ends(30'000));
    {
      std::lock_guard lock(mutex);
      // The stored auth_token is sent unchanged as the Authorization header.
      EXPECT_EQ(authorization, "Client S0,T0");
      EXPECT_EQ(override_method, "DELETE");
    }
    s.stop();
  }

  // Nothing listens: the same.
  TestSession s(loopback_config(tovr::test::unused_port()));
  s.stored_state = stored;
  s.start();
  s.sign_off(false);
  EXPECT_FALSE(s.signed_in());
  EXPECT_TRUE(wait_for_service_session_ends(30'000));
  s.stop();
}

// One server answers every GET with the case's JSON and records each request's Authorization
// header. A signed-in wallet runs one version check per case, and no request may carry the
// account's token.
TEST(UpdateCheck, NeverInvolvesTheAccount) {
  clear_proxy_environment();
  struct Seen {
    std::mutex mutex;
    std::vector<std::string> authorization;
  } seen;
  // The answer for the current case: replaced by the test between cases and read by the handler
  // under answer_mutex.
  std::string answer;
  std::mutex answer_mutex;
  tovr::test::HttpServer service;
  service.routes().Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
    {
      std::lock_guard lock(seen.mutex);
      seen.authorization.push_back(
          req.has_header("Authorization") ? req.get_header_value("Authorization") : "<none>");
    }
    std::lock_guard lock(answer_mutex);
    res.set_content(answer, "application/json");
  });
  service.start();

  struct Case {
    const char* what;
    std::string answer;
    int end;
    std::string error;
    std::u16string version = {};  // reported to the user interface when the check completes
  };
  // AuthRequired from the service fails the check with a service error and asks nothing. NoUpdate
  // still finishes and reports an empty version. An OK answer lacking version fails on the client
  // with ParameterRequired.
  const Case cases[] = {
      {"an update",
       R"({"res_code":"OK","res_mesg":"","version":"2.0.1","updated_at":"5",)"
       R"("image_url":"http://127.0.0.1/u.run"})",
       status::kFinished, "", u"2.0.1"},
      {"asked for an account", R"({"res_code":"AuthRequired","res_mesg":""})", status::kFailed,
       "ServiceError/AuthRequired"},
      // A completed check that found nothing newer (no version reads as 0.0.0).
      {"nothing published", R"({"res_code":"NoUpdate","res_mesg":"none"})", status::kFinished, "",
       u""},
      {"an answer without version",
       R"({"res_code":"OK","res_mesg":"","image_url":"x",)"
       R"("updated_at":"5"})",
       status::kFailed, "ClientError/ParameterRequired"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      std::lock_guard lock(answer_mutex);
      // Set before the session starts, so this case's check reads this answer.
      answer = c.answer;
    }
    TestSession s(loopback_config(service.port()));
    // A signed-in wallet whose token the check must not send.
    s.stored_state = R"({"username":"a@example.com","userid":"3","session":"s","authkey":"k",)"
                     R"("auth_token":"Client s,t"})";
    // Reports from threads 0 and 2 are recorded, one bit per thread.
    s.set_status_mask(0b101);
    s.start();
    // The cookie 11 comes back unchanged in the version check report.
    s.check_new_version(11);
    EXPECT_EQ(s.wait_task_end(Session::kAutoUpdateIndex), c.end);
    // One start report, one progress report and the end code; for the first case that is {0, 1,
    // kFinished}.
    EXPECT_EQ(s.status_codes(Session::kAutoUpdateIndex), (std::vector<int>{0, 1, c.end}));
    // An empty error maps to an empty string, matching the cases that finish.
    EXPECT_EQ(s.error(Session::kAutoUpdateIndex).is_empty()
                  ? ""
                  : describe(s.error(Session::kAutoUpdateIndex)),
              c.error);
    // Even the AuthRequired answer asks no question.
    EXPECT_TRUE(s.questions.empty());
    // A version check is reported only when the check finishes, not on failure.
    EXPECT_EQ(s.version_checks.size(), c.end == status::kFinished ? 1u : 0u);
    if (!s.version_checks.empty()) {
      EXPECT_EQ(s.version_checks[0].version, c.version);
      EXPECT_EQ(s.version_checks[0].cookie, 11);
    }
    s.stop();
    // Waits out the session's threads before the next case reuses the server.
    finish_threads();
  }
  std::lock_guard lock(seen.mutex);
  // Four cases with one GET each give exactly four entries. So this also proves each check made
  // one request and none sent Authorization.
  EXPECT_EQ(seen.authorization, std::vector<std::string>(4, "<none>"));
}

/// An update service whose check answer the test writes; it serves one image under any path of
/// /files/ with the content type the test chooses.
class UpdateDownload : public ::testing::Test {
 protected:
  // Routes are added before start. The check route serves answer as JSON; the files route serves
  // image, or the oversized stream.
  void SetUp() override {
    clear_proxy_environment();
    service.routes().Get("/service/autoupdate/latest/.*",
                         [this](const httplib::Request&, httplib::Response& res) {
                           std::lock_guard lock(mutex);
                           res.set_content(answer, "application/json");
                         });
    service.routes().Get("/files/.*", [this](const httplib::Request&, httplib::Response& res) {
      // Counted before the lock, so every request under /files/ counts, however it is answered.
      ++image_requests;
      std::lock_guard lock(mutex);
      // The plain branch sends image in one piece with the case's content type.
      if (!oversize) return res.set_content(image, content_type);
      // The image and then 4 MiB more, without a length: only the signed size can stop it.
      res.set_chunked_content_provider(
          content_type, [this](std::size_t offset, httplib::DataSink& sink) {
            if (offset >= kOversize) {
              sink.done();
              return true;
            }
            const std::string piece = offset == 0 ? image : std::string(64 * 1024, 'x');
            return sink.write(piece.data(), piece.size());
          });
    });
    service.start();
    // dl starts owner-only; each case sets its own mode and puts 0700 back afterwards.
    ASSERT_EQ(::mkdir(root.file("dl").c_str(), 0700), 0);
  }

  // Lists a folder's names without dot entries, sorted. A folder that cannot be opened yields an
  // empty list, which the temp check relies on when dl/temp does not exist.
  std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
      while (dirent* e = ::readdir(d))
        if (e->d_name[0] != '.') names.push_back(e->d_name);
      ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  const std::string image = "the genuine installer, version 1.0.0";
  SigningKey key;
  tovr::test::TempDir root;
  tovr::test::HttpServer service;
  std::atomic<int> image_requests{0};
  std::mutex mutex;  // guards answer, content_type and oversize
  std::string answer;
  std::string content_type;
  bool oversize = false;
  // 4 << 20 is 4 MiB, 4,194,304 bytes.
  static constexpr std::size_t kOversize = 4 << 20;
};

// The largest byte count of the download's progress reports ("Downloading (N/..." or "(N)").
std::uint64_t most_received(const TestSession& s, std::size_t from) {
  std::uint64_t most = 0;
  for (std::size_t i = from; i < s.statuses.size(); ++i) {
    const std::string text = to_system_utf8(s.statuses[i].message);
    if (text.rfind("Downloading (", 0) == 0)
      most = std::max<std::uint64_t>(most, std::stoull(text.substr(13)));
  }
  return most;
}

// Each case publishes a check answer signed for the 1.0.0 image, runs the check and downloads into
// dl/{{name}}. It then checks the end, the error, how often the image was fetched, and that only a
// verified image got a name in dl/.
TEST_F(UpdateDownload, OnlyAVerifiedImageTakesItsNameInItsFolder) {
  struct Case {
    const char* what;
    std::string path;          // of the image URL
    std::u16string announced;  // version in the check answer
    std::string content_type;
    // Mode given to dl for the download; put back to 0700 afterwards.
    mode_t folder_mode;
    int end;
    std::string error;   // class name, or "class/code"
    std::string landed;  // the name in dl/ the image was stored under ("" = none)
    // Expected requests to /files/; 0 where the download is refused before it fetches anything.
    int requests;
    bool oversize = false;  // the service sends more than the signed size
    std::string host = "127.0.0.1";
  };
  // Only the first two cases finish. Four fail with no request: a version other than the signed
  // 1.0.0, plain HTTP to another host, a URL ending in a slash, and a folder others may write to.
  // An oversized stream and an HTML answer fail after one request.
  const Case cases[] = {
      {"as published", "/files/setup.run", u"1.0.0", "application/octet-stream", 0700,
       status::kFinished, "", "setup.run", 1},
      // Decoded, the path is /files/x\/../victim.txt: its name is victim.txt, inside dl/.
      {"encoded separators", "/files/x%5C%2F..%2Fvictim.txt", u"1.0.0", "application/octet-stream",
       0700, status::kFinished, "", "victim.txt", 1},
      // What the check announced must verify before anything is downloaded.
      {"old image announced as newer", "/files/setup.run", u"9.9.9", "application/octet-stream",
       0700, status::kFailed, "WalletError/InvalidUpdateImage", "", 0},
      {"more bytes than signed", "/files/setup.run", u"1.0.0", "application/octet-stream", 0700,
       status::kFailed, "WalletError/InvalidUpdateImage", "", 1, true},
      // An image comes over HTTPS, or from a development service on this machine.
      {"plain HTTP from another machine", "/files/setup.run", u"1.0.0", "application/octet-stream",
       0700, status::kFailed, "WinHttpError/12005", "", 0, false, "updates.example"},
      {"web page", "/files/setup.run", u"1.0.0", "text/html", 0700, status::kFailed, "WalletError",
       "", 1},
      {"no file name", "/files/", u"1.0.0", "application/octet-stream", 0700, status::kFailed,
       "WinHttpError", "", 0},
      {"folder others may write to", "/files/setup.run", u"1.0.0", "application/octet-stream", 0777,
       status::kFailed, "FileError", "", 0},
  };
  // Size, SHA-256, signature and manifest signature of the image as version 1.0.0. Each case's
  // answer carries them next to its own announced version.
  const UpdateImageDigest genuine = published(key, image, u"1.0.0");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Rewritten every case, since the first case replaces dl/setup.run and the second writes
    // dl/victim.txt.
    tovr::test::write_file(root.file("victim.txt"), "precious");
    tovr::test::write_file(root.file("dl/setup.run"), "the previous installer");
    ASSERT_EQ(::chmod(root.file("dl").c_str(), c.folder_mode), 0);
    image_requests = 0;
    const std::u16string url = widen("http://" + c.host + ":") +
                               to_decimal(static_cast<std::uint32_t>(service.port())) +
                               widen(c.path);
    {
      std::lock_guard lock(mutex);
      oversize = c.oversize;
      // Built under the mutex together with oversize and content_type, so the handlers never see
      // one case's settings mixed with another's.
      JsonObject a{{u"res_code", u"OK"},
                   {u"res_mesg", u""},
                   {u"version", c.announced},
                   {u"updated_at", u"5"},
                   {u"image_url", url},
                   {u"size", genuine.size},
                   {u"sha256", genuine.sha256},
                   {u"signature", genuine.signature},
                   {u"manifest_signature", genuine.manifest_signature}};
      answer = a.to_json();
      content_type = c.content_type;
    }
    // Unlike loopback_config, this config carries the public key that matches key.
    service::ServiceConfig config;
    config.service_url =
        u"http://127.0.0.1:" + to_decimal(static_cast<std::uint32_t>(service.port()));
    config.update_public_key = key.public_key;
    TestSession s(config);
    s.set_status_mask(0b101);
    s.start();
    s.check_new_version(0);
    // The check must finish in every case, including the 9.9.9 one: the announced version is
    // judged only when the download starts.
    ASSERT_EQ(s.wait_task_end(Session::kAutoUpdateIndex), status::kFinished);
    // Reports before this index belong to the check; the wait and most_received look only at the
    // download's reports.
    const std::size_t from = s.statuses.size();
    // {{name}} takes the file name from the URL: setup.run for the first case, victim.txt for the
    // decoded second.
    s.download_update(url, root.file16("dl/{{name}}"), root.file16("dl/temp"), 0);
    EXPECT_EQ(s.wait_task_end(Session::kAutoUpdateIndex, from), c.end);
    const Exception& error = s.error(Session::kAutoUpdateIndex);
    // Expected errors with a slash are compared in full, others by class name only. Finishing
    // cases expect an empty class name.
    EXPECT_EQ(c.error.find('/') == std::string::npos ? to_system_utf8(error.class_name())
                                                     : describe(error),
              c.error);
    EXPECT_EQ(image_requests.load(), c.requests);
    // The download stops once it passes the signed size, well before the end of what is sent.
    EXPECT_LT(most_received(s, from), image.size() + 512 * 1024);
    // Owner access is restored before the listings and reads below, and before the next case sets
    // its mode.
    ASSERT_EQ(::chmod(root.file("dl").c_str(), 0700), 0);

    // Nothing outside dl/ is touched, and a refused image never takes a name there.
    EXPECT_EQ(tovr::test::read_file(root.file("victim.txt")), "precious");
    // Nothing may be left in the temp folder. It is then removed, so the listing of dl holds only
    // named files.
    EXPECT_TRUE(entries(root.file("dl/temp")).empty());
    ::rmdir(root.file("dl/temp").c_str());
    // For encoded separators this expects {setup.run, victim.txt}; for the first case only
    // setup.run, now holding image.
    std::vector<std::string> expected{"setup.run"};
    if (!c.landed.empty() && c.landed != "setup.run") expected.push_back(c.landed);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries(root.file("dl")), expected);
    // setup.run keeps the previous installer unless this case's image landed there.
    EXPECT_EQ(tovr::test::read_file(root.file("dl/setup.run")),
              c.landed == "setup.run" ? image : "the previous installer");
    if (!c.landed.empty()) {
      EXPECT_EQ(tovr::test::read_file(root.file("dl/" + c.landed)), image);
      ASSERT_EQ(s.downloads.size(), 1u);
      EXPECT_EQ(s.downloads[0].file_path, root.file16("dl/" + c.landed));
      ::unlink(root.file("dl/victim.txt").c_str());
    } else {
      EXPECT_TRUE(s.downloads.empty());
    }
    s.stop();
    finish_threads();
  }
}

}  // namespace
}  // namespace tovr::wallet::test
