// The service in process, on the fake clock: expiry of tokens, sessions and syncs, and the limits.
#include "server/service.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>

#include "core/base64.h"
#include "core/text.h"
#include "protocol/defaults.h"
#include "server/sqlite_store.h"
#include "server/upload_buffer.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"
#include "wallet/crypto.h"

namespace tovr::server {
namespace {

using service::JsonObject;

// Hashes the UTF-8 of each text in turn as one SHA-1 stream and returns the hex digest as UTF-16,
// the form the service checks in a request's digest field.
std::u16string digest(std::initializer_list<std::u16string_view> texts) {
  wallet::Hash hash(wallet::Hash::Mode::Sha1);
  for (auto t : texts) hash.update(to_utf8(t));
  return widen(wallet::Hash::hex(hash.final()));
}

// Small values so that expiry is reached by advancing the fake clock: tokens last 3600 s, sessions
// 86,400 s idle and syncs 600 s idle. Each account may have two open syncs, and a relay queue
// holds two messages.
Settings quick_settings() {
  Settings s;
  s.argon2_memory_kib = 1024;  // the cost is not what these tests are about
  s.argon2_iterations = 1;
  s.token_lifetime = 3600;
  s.session_idle = 86400;
  s.sync_idle = 600;
  s.max_syncs = 2;
  s.relay_queue = 2;
  return s;
}

// Members are built in declaration order: `dir` before `store`, which opens a file in it, and
// `settings` and `store` before `service`. Several tests change `settings` after the service
// exists and expect the change to count. The tests whose limit is read only at construction build
// a new Service instead.
class ServiceTest : public ::testing::Test {
 protected:
  test::FakeClock clock;
  test::TempDir dir;
  Settings settings = quick_settings();
  SqliteStore store{dir.file("data")};
  std::unique_ptr<Service> service = std::make_unique<Service>(settings, store);
  std::string address = "127.0.0.1";  // the client address of the requests

  JsonObject call(const std::string& method, const std::string& path, const JsonObject& body = {},
                  const std::string& authorization = {}, const std::string& override = {}) {
    return call_raw(method, path, body.to_json(), authorization, override);
  }
  // Sends `body` as given, without going through a JsonObject, so tests can post raw bytes or a
  // blank body. Header names are set in lower case, and every answer is expected to be JSON.
  JsonObject call_raw(const std::string& method, const std::string& path, const std::string& body,
                      const std::string& authorization = {}, const std::string& override = {}) {
    Request r;
    r.method = method;
    r.path = path;
    r.body = body;
    r.remote_address = address;
    // Left out when empty, so a request without credentials carries no authorization header at
    // all.
    if (!authorization.empty()) r.headers["authorization"] = authorization;
    // The override header lets a POST stand for another method; the tests use it to send DELETE
    // with a body.
    if (!override.empty()) r.headers["x-http-method-override"] = override;
    Response response = service->handle(r);
    EXPECT_EQ(response.content_type, "application/json");
    JsonObject answer;
    answer.parse_json(response.body);
    return answer;
  }

  // Current fake-clock time in whole seconds, the value sent as reqtime.
  std::u16string now() { return to_decimal_signed(clock.utc_seconds()); }

  /// Signs up and returns the session's log-in answer.
  JsonObject sign_up(const std::u16string& user) {
    JsonObject r{{u"username", user},
                 {u"password", u"secret"},
                 {u"client", std::u16string(protocol::defaults::kClientId)},
                 {u"reqtime", now()}};
    // The sign-up digest covers reqtime, client id, user name, password and client secret, in that
    // order. now() is read twice, which gives the same value because only the tests advance the
    // fake clock.
    r.set_text(u"digest", digest({now(), protocol::defaults::kClientId, user, u"secret",
                                  protocol::defaults::kClientSecret}));
    return call("POST", "/service/wallet/signup", r);
  }
  // Logs in again with type c2; unlike sign-up, its digest leaves out the user name and password.
  JsonObject log_in(const std::u16string& user) {
    JsonObject r{{u"username", user},
                 {u"password", u"secret"},
                 {u"type", u"c2"},
                 {u"client", std::u16string(protocol::defaults::kClientId)},
                 {u"reqtime", now()}};
    r.set_text(u"digest",
               digest({now(), protocol::defaults::kClientId, protocol::defaults::kClientSecret}));
    return call("POST", "/auth/client_login", r);
  }
  JsonObject token(const JsonObject& login) {
    // Asks for a wallet token with only the session in the authorization header; the digest joins
    // reqtime, "wallet" and the log-in's authkey.
    JsonObject p{{u"service", u"wallet"}, {u"reqtime", now()}};
    p.set_text(u"digest", digest({now(), u"wallet", login.get_text(u"authkey")}));
    return call("POST", "/auth/token", p, "Client " + to_utf8(login.get_text(u"session")));
  }
  /// "Client <session>,<token>" of a new account's session.
  std::string authorization(const JsonObject& login) {
    // Each call asks for a fresh token, so the header pairs the session with a token whose
    // lifetime starts now.
    return "Client " + to_utf8(login.get_text(u"session")) + "," +
           to_utf8(token(login).get_text(u"token"));
  }
  /// Pairs the sessions of `a` and `b` (b the master) and returns the sync's path.
  std::string pair_devices(const std::string& a, const std::string& b) {
    // `a` waits for a partner on another thread as cpu_index 1 with a 30 s timeout. `b` polls with
    // timeout 0 until the answer is not Timeout, because a's wait may not be registered yet when b
    // first asks; the loop gives up after 100,000 tries. b is expected back as master and a as
    // slave.
    auto waiting = std::async(std::launch::async, [&] {
      return call("POST", "/service/wallet/sync",
                  {{u"with_server", u"false"}, {u"cpu_index", u"1"}, {u"timeout", u"30"}}, a);
    });
    JsonObject paired;
    for (int i = 0; i < 100000; ++i) {
      paired = call("POST", "/service/wallet/sync",
                    {{u"with_server", u"false"}, {u"cpu_index", u"2"}, {u"timeout", u"0"}}, b);
      if (paired.get_text(u"res_code") != u"Timeout") break;
      std::this_thread::yield();
    }
    // get() blocks until a's waiting call is answered by the pairing.
    JsonObject first = waiting.get();
    EXPECT_EQ(paired.get_text(u"res_code"), u"OK");
    EXPECT_EQ(paired.get_text(u"role"), u"master");
    EXPECT_EQ(first.get_text(u"role"), u"slave");
    return "/service/wallet/sync/" + to_utf8(paired.get_text(u"syncid"));
  }
  std::string start_sync(const std::string& auth) {
    // with_server true starts a sync at once, with no second device.
    JsonObject r = call("POST", "/service/wallet/sync", {{u"with_server", u"true"}}, auth);
    EXPECT_EQ(r.get_text(u"res_code"), u"OK");
    return "/service/wallet/sync/" + to_utf8(r.get_text(u"syncid"));
  }
};

TEST_F(ServiceTest, TokensExpireAndSessionsLastLonger) {
  JsonObject login = sign_up(u"a@example.com");
  ASSERT_EQ(login.get_text(u"res_code"), u"OK");
  std::string auth = authorization(login);
  const std::string status = "/service/wallet/database/status";
  EXPECT_EQ(call("GET", status, {}, auth).get_text(u"res_code"), u"OK");
  // A token 3,599 s old still works.
  clock.advance_ms(3599'000);
  EXPECT_EQ(call("GET", status, {}, auth).get_text(u"res_code"), u"OK");
  // At exactly 3,600 s the token is rejected, so a token is valid only while younger than its
  // lifetime.
  clock.advance_ms(1'000);
  EXPECT_EQ(call("GET", status, {}, auth).get_text(u"res_code"), u"InvalidToken");
  // The session still gives tokens; use keeps it alive past its idle time.
  for (int day = 0; day < 3; ++day) {
    // Each pass takes a new token, uses it, then lets 80,000 s pass, under the 86,400 s idle
    // limit; after three passes the session is 240,000 s old and still alive.
    auth = authorization(login);
    EXPECT_EQ(call("GET", status, {}, auth).get_text(u"res_code"), u"OK");
    clock.advance_ms(80000'000);
  }
  // Idle for longer than a day: the session is gone, and so is its token.
  clock.advance_ms(86401'000 - 80000'000);
  // The last use was 80,000 + 6,401 = 86,401 s ago, one second past the idle limit; the answer
  // names the session, not the token.
  EXPECT_EQ(call("GET", status, {}, auth).get_text(u"res_code"), u"InvalidSession");
  EXPECT_EQ(token(login).get_text(u"res_code"), u"InvalidSession");
  // A new log-in succeeds with the user name in different case, so names are matched without
  // regard to case.
  EXPECT_EQ(log_in(u"A@example.com").get_text(u"res_code"), u"OK");
}

TEST_F(ServiceTest, RequestTimeSkewFollowsTheServiceClock) {
  ASSERT_EQ(sign_up(u"skew@example.com").get_text(u"res_code"), u"OK");
  // A reqtime up to 300 s either side of the service clock is accepted, and 301 s either side is
  // refused.
  for (auto [offset, code] : {std::pair{-300, u"OK"},
                              {300, u"OK"},
                              {-301, u"InvalidRequestTime"},
                              {301, u"InvalidRequestTime"}}) {
    // The digest is built from the same skewed reqtime, so only the time check can fail.
    std::u16string t = to_decimal_signed(clock.utc_seconds() + offset);
    JsonObject r{{u"username", u"skew@example.com"},
                 {u"password", u"secret"},
                 {u"type", u"c2"},
                 {u"client", std::u16string(protocol::defaults::kClientId)},
                 {u"reqtime", t}};
    r.set_text(u"digest",
               digest({t, protocol::defaults::kClientId, protocol::defaults::kClientSecret}));
    EXPECT_EQ(call("POST", "/auth/client_login", r).get_text(u"res_code"), code) << offset;
  }
}

TEST_F(ServiceTest, AbandonedAndEndedSyncsExpire) {
  std::string auth = authorization(sign_up(u"sync@example.com"));
  std::string abandoned = start_sync(auth);
  std::string ended = start_sync(auth);
  // The stat on `abandoned` restarts its idle time; `ended` is then closed by a POST that the
  // override turns into DELETE.
  EXPECT_EQ(
      call("POST", abandoned + "/direct", {{u"command", u"stat"}}, auth).get_text(u"res_code"),
      u"OK");
  EXPECT_EQ(call("POST", ended, {{u"reason", u"done"}}, auth, "DELETE").get_text(u"res_code"),
            u"OK");
  // The ended sync no longer counts as open.
  EXPECT_EQ(service->syncs().open_syncs(), 1u);
  // At 599 s the ended sync is still remembered as ended.
  clock.advance_ms(599'000);
  EXPECT_EQ(call("POST", ended + "/direct", {{u"command", u"get"}}, auth).get_text(u"res_code"),
            u"SyncEnded");
  EXPECT_EQ(call("POST", abandoned + "/direct", {{u"command", u"get"}}, auth).get_text(u"res_code"),
            u"OK");  // touched just now: it lives on
  // After another 600 s, `abandoned` has been idle exactly sync_idle seconds and is gone, and
  // `ended`, closed 1,199 s ago, is forgotten too.
  clock.advance_ms(600'000);
  EXPECT_EQ(call("POST", abandoned + "/direct", {{u"command", u"get"}}, auth).get_text(u"res_code"),
            u"SyncNotFound");
  EXPECT_EQ(call("POST", ended + "/direct", {{u"command", u"get"}}, auth).get_text(u"res_code"),
            u"SyncNotFound");
  EXPECT_EQ(service->syncs().open_syncs(), 0u);
}

TEST_F(ServiceTest, OpenSyncsPerAccountAreLimited) {
  std::string auth = authorization(sign_up(u"many@example.com"));
  std::string other = authorization(sign_up(u"other@example.com"));
  std::string first = start_sync(auth);
  start_sync(auth);
  // With max_syncs at 2, the third sync of the same account is refused, another account's first is
  // not, and deleting one sync frees its place. start_sync itself checks that each of these
  // answers OK.
  EXPECT_EQ(
      call("POST", "/service/wallet/sync", {{u"with_server", u"true"}}, auth).get_text(u"res_code"),
      u"TooManySyncs");
  start_sync(other);  // another account has its own allowance
  call("DELETE", first, {{u"reason", u"cancel"}}, auth);
  start_sync(auth);
}

TEST_F(ServiceTest, RelayQueueIsBounded) {
  JsonObject login = sign_up(u"relay@example.com");
  std::string a = authorization(login);
  std::string b = authorization(log_in(u"relay@example.com"));
  std::string pipe = pair_devices(a, b) + "/pipe";
  // relay_queue is 2, so a third message from b is refused until a reads one.
  EXPECT_EQ(call("POST", pipe, {{u"n", u"1"}}, b).get_text(u"res_code"), u"OK");
  EXPECT_EQ(call("POST", pipe, {{u"n", u"2"}}, b).get_text(u"res_code"), u"OK");
  EXPECT_EQ(call("POST", pipe, {{u"n", u"3"}}, b).get_text(u"res_code"), u"ServerBusy");
  // A receive is a POST turned into DELETE; with timeout 0 it answers at once, and messages come
  // out in the order they were posted.
  JsonObject got = call("POST", pipe, {{u"timeout", u"0"}}, a, "DELETE");
  EXPECT_EQ(got.get_text(u"n"), u"1");
  EXPECT_EQ(got.get_text(u"res_code"), u"OK");
  EXPECT_EQ(call("POST", pipe, {{u"n", u"3"}}, b).get_text(u"res_code"), u"OK");
  // A message that names its own result code keeps it.
  call("POST", pipe, {{u"timeout", u"0"}}, a, "DELETE");
  call("POST", pipe, {{u"timeout", u"0"}}, a, "DELETE");
  call("POST", pipe, {{u"res_code", u"OK"}, {u"res_mesg", u"from b"}}, b);
  EXPECT_EQ(call("POST", pipe, {{u"timeout", u"0"}}, a, "DELETE").get_text(u"res_mesg"), u"from b");
}

TEST_F(ServiceTest, RelayKeepsMessagesAsPostedAndBoundsTheirBytes) {
  // Raised on the running service to 64 messages, so only kRelayBytes can stop the loop below.
  settings.relay_queue = 64;  // the bytes are the limit here, not the count
  std::string a = authorization(sign_up(u"bytes@example.com"));
  std::string b = authorization(log_in(u"bytes@example.com"));
  std::string pipe = pair_devices(a, b) + "/pipe";
  // Raw control characters, which a JSON writer would escape to six bytes each.
  const std::string text(1'000'000, '\x01');
  // The message is 6 + 1,000,000 + 2 = 1,000,008 bytes, and `fit` is how many whole messages fit
  // under kRelayBytes.
  const std::string message = "{\"d\":\"" + text + "\"}";
  const std::size_t fit = kRelayBytes / message.size();
  for (std::size_t i = 0; i < fit; ++i)
    ASSERT_EQ(call_raw("POST", pipe, message, b).get_text(u"res_code"), u"OK") << i;
  // The buffered total equals fit times the posted size, so each message is counted as posted and
  // not as rewritten.
  EXPECT_EQ(service->syncs().buffered_bytes(), fit * message.size());
  EXPECT_EQ(call_raw("POST", pipe, message, b).get_text(u"res_code"), u"ServerBusy");
  // Reading one makes room for one; the other direction has its own allowance.
  EXPECT_EQ(call("POST", pipe, {{u"timeout", u"0"}}, a, "DELETE").get_text(u"d"), widen(text));
  EXPECT_EQ(call_raw("POST", pipe, message, b).get_text(u"res_code"), u"OK");
  EXPECT_EQ(call_raw("POST", pipe, message, a).get_text(u"res_code"), u"OK");
  EXPECT_EQ(call("POST", pipe, {{u"timeout", u"0"}}, b, "DELETE").get_text(u"d"), widen(text));
  // A blank body is a message without fields.
  EXPECT_EQ(call_raw("POST", pipe, " ", a).get_text(u"res_code"), u"OK");
  JsonObject empty = call("POST", pipe, {{u"timeout", u"0"}}, b, "DELETE");
  EXPECT_EQ(empty.get_text(u"res_code"), u"OK");
  EXPECT_EQ(empty.size(), 2u);  // res_code and res_mesg only
}

TEST_F(ServiceTest, UploadBufferNeverOutgrowsTheLargestCopy) {
  // Set on the running service before the sync starts, so an upload may grow to at most 100,000
  // bytes.
  settings.max_copy = 100'000;
  std::string auth = authorization(sign_up(u"upload@example.com"));
  std::string path = start_sync(auth);
  // stat is sent before any put, as in every upload in these tests.
  call("POST", path + "/direct", {{u"command", u"stat"}}, auth);
  // next true marks that more data follows, so the puts keep adding to one upload.
  JsonObject put{{u"command", u"put"}, {u"next", u"true"}};
  put.set_text(u"data", service::base64_encode(std::string(30'000, 'u')));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(call("POST", path + "/direct", put, auth).get_text(u"res_code"), u"OK") << i;
    // After i + 1 puts of 30,000 bytes the buffer holds at least that many, and buffered_bytes
    // must stay at or under max_copy even as it grows.
    EXPECT_GE(service->syncs().buffered_bytes(), 30'000u * (i + 1));
    EXPECT_LE(service->syncs().buffered_bytes(), settings.max_copy) << i;
  }
  // A fourth put would make 120,000 bytes: it is refused as TooLarge, and the whole upload is
  // dropped, leaving nothing buffered.
  EXPECT_EQ(call("POST", path + "/direct", put, auth).get_text(u"res_code"), u"TooLarge");
  EXPECT_EQ(service->syncs().buffered_bytes(), 0u);
}

TEST_F(ServiceTest, EndedSyncsFreeTheirDataAndAccountsKeepOnlyTheLatest) {
  std::string auth = authorization(sign_up(u"churn@example.com"));
  std::vector<std::string> ended;
  // Each sync is cancelled before the next starts, so the limit of two open syncs is never
  // reached; kEndedSyncsKept + 3 syncs end in all.
  for (std::size_t i = 0; i < kEndedSyncsKept + 3; ++i) {
    std::string path = start_sync(auth);
    call("POST", path + "/direct", {{u"command", u"stat"}}, auth);
    JsonObject put{{u"command", u"put"}, {u"next", u"true"}, {u"data", u"QUJD"}};
    ASSERT_EQ(call("POST", path + "/direct", put, auth).get_text(u"res_code"), u"OK");
    ASSERT_EQ(call("DELETE", path, {{u"reason", u"cancel"}}, auth).get_text(u"res_code"), u"OK");
    ended.push_back(path);
  }
  // Cancelling freed each sync's uploaded data.
  EXPECT_EQ(service->syncs().open_syncs(), 0u);
  EXPECT_EQ(service->syncs().buffered_bytes(), 0u);
  auto late = [&](const std::string& path) {
    return call("POST", path + "/direct", {{u"command", u"stat"}}, auth).get_text(u"res_code");
  };
  // The oldest were forgotten first; the latest are still known as ended.
  EXPECT_EQ(late(ended[0]), u"SyncNotFound");
  // The three oldest are forgotten and ended[3] is the oldest still known, so an account remembers
  // its last kEndedSyncsKept ended syncs.
  EXPECT_EQ(late(ended[2]), u"SyncNotFound");
  EXPECT_EQ(late(ended[3]), u"SyncEnded");
  EXPECT_EQ(late(ended.back()), u"SyncEnded");
  // Ending an already ended sync is answered with SyncEnded.
  EXPECT_EQ(call("DELETE", ended.back(), {{u"reason", u"done"}}, auth).get_text(u"res_code"),
            u"SyncEnded");
}

TEST_F(ServiceTest, RefusedRequestsMapToCodes) {
  struct Case {
    int status;
    std::u16string code;
  };
  // refused() is static and turns an HTTP status into a JSON answer: 405 becomes NotFound like
  // 404, and 414 and 500 fall into InvalidRequest with 400. Each answer carries a res_mesg.
  for (const Case& c :
       {Case{413, u"TooLarge"}, Case{404, u"NotFound"}, Case{405, u"NotFound"},
        Case{400, u"InvalidRequest"}, Case{414, u"InvalidRequest"}, Case{500, u"InvalidRequest"}}) {
    JsonObject answer;
    answer.parse_json(Service::refused(c.status).body);
    EXPECT_EQ(answer.get_text(u"res_code"), c.code) << c.status;
    EXPECT_TRUE(answer.has(u"res_mesg"));
  }
}

TEST_F(ServiceTest, ImageUrlUsesTheConfiguredBaseOrASafeHost) {
  test::TempDir updates;
  // latest.json names setup.run with size 3, matching the three bytes written next.
  test::write_file(updates.file("latest.json"),
                   R"({"version":"1.0.1","updated_at":"5","file":"setup.run","size":"3",)"
                   R"("sha256":"ab","signature":"cd","manifest_signature":"ef"})");
  test::write_file(updates.file("setup.run"), "abc");
  // Set on the running service, so the update folder needs no new Service.
  settings.update_dir = updates.path();
  const std::string latest = "/service/autoupdate/latest/Zq3mWvR8kTn2Lp5Hx9Yc1Bd7Gf0";
  struct Case {
    std::string public_url, host;
    bool secure;
    std::u16string url;
  };
  // Without public_url, the URL is built from the Host header, as https when the request is secure
  // and http when not. A host holding quotes and angle brackets is not used; the loopback address
  // on port 8443 appears instead. A configured public_url wins over the host, and its trailing
  // slash is not doubled.
  const Case cases[] = {
      {"", "sync.example.org:8443", true, u"https://sync.example.org:8443/updates/setup.run"},
      {"", "[::1]:80", false, u"http://[::1]:80/updates/setup.run"},
      {"", "evil.example\"/><script>", true, u"https://127.0.0.1:8443/updates/setup.run"},
      {"https://cdn.example.org/tovrin/", "ignored", true,
       u"https://cdn.example.org/tovrin/updates/setup.run"},
  };
  for (const Case& c : cases) {
    settings.public_url = c.public_url;
    Request r;
    r.method = "GET";
    r.path = latest;
    r.secure = c.secure;
    r.headers["host"] = c.host;
    JsonObject answer;
    answer.parse_json(service->handle(r).body);
    EXPECT_EQ(answer.get_text(u"image_url"), c.url) << c.host;
  }
  // The file itself, and nothing else of the folder.
  Request get;
  // The installer is served as a file with its size, while latest.json, in the same folder, gets
  // no file path.
  get.method = "GET";
  get.path = "/updates/setup.run";
  Response file = service->handle(get);
  EXPECT_EQ(file.content_type, "application/octet-stream");
  EXPECT_EQ(file.file_size, 3);
  get.path = "/updates/latest.json";
  EXPECT_TRUE(service->handle(get).file_path.empty());
  // A published installer that went missing is no update.
  std::remove(updates.file("setup.run").c_str());
  Request check;
  check.method = "GET";
  check.path = latest;
  JsonObject answer;
  answer.parse_json(service->handle(check).body);
  EXPECT_EQ(answer.get_text(u"res_code"), u"NoUpdate");
}

/// A request handed to the service without waiting for its answer, as the HTTP layer does.
struct Call {
  // `answer` is the handle the service replies through; its callback fills `response`, which the
  // test can poll or wait on.
  std::shared_ptr<Answer> answer;
  std::future<Response> response;

  bool answered() {
    // Polls without blocking, so it can be asked any number of times.
    return response.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }
  /// The answer's result code, waiting at most `seconds` for it ("" if none came).
  std::u16string code(int seconds = 10) {
    // response.get() may be called only once per future, so code() is for a single use on a given
    // Call.
    if (response.wait_for(std::chrono::seconds(seconds)) != std::future_status::ready) return u"";
    JsonObject json;
    json.parse_json(response.get().body);
    return json.get_text(u"res_code");
  }
};

class WaitsAndLimitsTest : public ServiceTest {
 protected:
  Call start_call(const std::string& path, const JsonObject& body, const std::string& auth,
                  const std::string& override = {}) {
    // Uses the handle(request, answer) form, which returns before the answer is given. The promise
    // is shared with the callback, so it lives on after this function returns until the service
    // answers.
    Request r;
    r.method = "POST";
    r.path = path;
    r.body = body.to_json();
    r.remote_address = address;
    // Always set, even when `auth` is empty.
    r.headers["authorization"] = auth;
    if (!override.empty()) r.headers["x-http-method-override"] = override;
    auto promise = std::make_shared<std::promise<Response>>();
    Call call{std::make_shared<Answer>([promise](Response a) { promise->set_value(a); }),
              promise->get_future()};
    service->handle(r, call.answer);
    return call;
  }
  Call wait_for_partner(const std::string& auth, const char* timeout = "30") {
    // Waits as cpu_index 1, with a 30 s timeout unless another is given.
    return start_call(
        "/service/wallet/sync",
        {{u"with_server", u"false"}, {u"cpu_index", u"1"}, {u"timeout", widen(timeout)}}, auth);
  }
  Call receive(const std::string& pipe, const std::string& auth) {
    // A receive on `pipe`, as a POST turned into DELETE, waiting up to 30 s.
    return start_call(pipe, {{u"timeout", u"30"}}, auth, "DELETE");
  }
  JsonObject sign_up_from(const std::u16string& user, const std::string& from) {
    // Swaps in `from` as the client address for one sign-up and puts the old one back.
    std::string before = std::exchange(address, from);
    JsonObject answer = sign_up(user);
    address = before;
    return answer;
  }
};

int threads_of_this_process() {
  // Counts this process's threads as the entries of /proc/self/task other than "." and ".."; this
  // works on Linux only and gives 0 if the folder cannot be opened.
  int count = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(tasks))
      if (entry->d_name[0] != '.') ++count;
    closedir(tasks);
  }
  return count;
}

TEST_F(WaitsAndLimitsTest, WaitsHoldNoThreadAndAreDroppedWhenTheirClientLeaves) {
  // Many devices of many accounts wait for partners; none of them holds a thread.
  std::vector<std::string> waiting_accounts;
  // Forty accounts with one waiting device each, so no per-account wait limit is reached.
  for (int i = 0; i < 40; ++i)
    waiting_accounts.push_back(authorization(sign_up(u"waiter" + to_decimal(i) + u"@example.com")));
  const int threads_before = threads_of_this_process();
  std::vector<Call> waits;
  for (const std::string& auth : waiting_accounts) waits.push_back(wait_for_partner(auth));
  EXPECT_EQ(service->syncs().waiting(), waiting_accounts.size());
  // The count is taken after the sign-ups, and forty waits must not add a thread.
  EXPECT_EQ(threads_of_this_process(), threads_before);
  for (Call& w : waits) EXPECT_FALSE(w.answered());

  // A device whose client went away is forgotten at once: the other device never pairs with it.
  JsonObject login = sign_up(u"left@example.com");
  std::string gone = authorization(login);
  std::string second = authorization(log_in(u"left@example.com"));
  Call left = wait_for_partner(gone);
  left.answer->abandon();
  // After abandon() the count is still 40, so the left device's wait is removed at once, and the
  // second device, polling with timeout 0, finds no partner.
  EXPECT_EQ(service->syncs().waiting(), waiting_accounts.size());
  EXPECT_EQ(call("POST", "/service/wallet/sync",
                 {{u"with_server", u"false"}, {u"cpu_index", u"2"}, {u"timeout", u"0"}}, second)
                .get_text(u"res_code"),
            u"Timeout");

  // shutdown() answers every waiting call with ServiceStopping and leaves none waiting.
  service->shutdown();
  for (Call& w : waits) EXPECT_EQ(w.code(), u"ServiceStopping");
  EXPECT_EQ(service->syncs().waiting(), 0u);
}

TEST_F(WaitsAndLimitsTest, OneReceivePerSideAndFewWaitsPerAccount) {
  // Set on the running service: two waits per account.
  settings.max_waits_account = 2;
  JsonObject login = sign_up(u"sides@example.com");
  std::string a = authorization(login);
  std::string b = authorization(log_in(u"sides@example.com"));
  std::string pipe = pair_devices(a, b) + "/pipe";
  // A newer receive of the same side replaces the waiting one, which is told "Timeout" at once.
  Call first = receive(pipe, a);
  Call second = receive(pipe, a);
  // Both receives are a's; the first is answered Timeout as soon as the second arrives, so one
  // wait is left.
  EXPECT_EQ(first.code(), u"Timeout");
  EXPECT_EQ(service->syncs().waiting(), 1u);
  // b's message goes to the newer receive.
  ASSERT_EQ(call("POST", pipe, {{u"n", u"1"}}, b).get_text(u"res_code"), u"OK");
  EXPECT_EQ(second.code(), u"OK");

  // The account's two waiting places taken, its third wait is refused; other accounts still wait.
  Call one = receive(pipe, a);
  Call two = receive(pipe, b);
  Call three = receive(pipe, b);  // replaces `two`, and takes no place of its own
  // `one` and `three` hold the account's two waiting places; `two` was answered and holds none.
  EXPECT_EQ(two.code(), u"Timeout");
  EXPECT_FALSE(three.answered());
  std::string c = authorization(sign_up(u"sides-other@example.com"));
  // a, b and their sync belong to one account, so a partner wait from a is refused as ServerBusy
  // while c, another account, may wait; c's wait makes three.
  EXPECT_EQ(wait_for_partner(a).code(), u"ServerBusy");
  Call other = wait_for_partner(c);
  EXPECT_FALSE(other.answered());
  EXPECT_EQ(service->syncs().waiting(), 3u);
  // Ending the sync answers its waiting receives at once.
  ASSERT_EQ(call("POST", pipe.substr(0, pipe.size() - 5), {{u"reason", u"done"}}, a, "DELETE")
                .get_text(u"res_code"),
            u"OK");
  EXPECT_EQ(one.code(), u"SyncEnded");
  EXPECT_EQ(three.code(), u"SyncEnded");
  EXPECT_EQ(service->syncs().waiting(), 1u);
}

TEST_F(WaitsAndLimitsTest, SignUpIsThrottledPerAddressAndCanBeClosed) {
  settings.signup_per_address = 2;
  service = std::make_unique<Service>(settings, store);  // the throttle reads its limit once
  // Every sign-up counts, a failed one as much as one that makes an account.
  EXPECT_EQ(sign_up_from(u"new1@example.com", "198.51.100.7").get_text(u"res_code"), u"OK");
  // The repeated name fails but still counts, so the third sign-up from that address is refused,
  // and its message states the 60-minute window.
  EXPECT_EQ(sign_up_from(u"new1@example.com", "198.51.100.7").get_text(u"res_code"),
            u"AccountExists");
  JsonObject refused = sign_up_from(u"new2@example.com", "198.51.100.7");
  EXPECT_EQ(refused.get_text(u"res_code"), u"TooManyAttempts");
  EXPECT_NE(refused.get_text(u"res_mesg").find(u"60 minutes"), std::u16string::npos);
  // An IPv6 host counts by its /64 network, which it commonly holds whole.
  EXPECT_EQ(sign_up_from(u"v6a@example.com", "2001:db8:1:2::a").get_text(u"res_code"), u"OK");
  EXPECT_EQ(sign_up_from(u"v6b@example.com", "2001:db8:1:2::b").get_text(u"res_code"), u"OK");
  EXPECT_EQ(sign_up_from(u"v6c@example.com", "2001:db8:1:2:ffff::1").get_text(u"res_code"),
            u"TooManyAttempts");
  EXPECT_EQ(sign_up_from(u"v6d@example.com", "2001:db8:1:3::1").get_text(u"res_code"), u"OK");
  // The service's own machine is not throttled; the window slides.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(sign_up(u"local" + to_decimal(i) + u"@example.com").get_text(u"res_code"), u"OK");
  // One hour later, the earlier attempts from the refused address no longer count.
  clock.advance_ms(3600'000);
  EXPECT_EQ(sign_up_from(u"new2@example.com", "198.51.100.7").get_text(u"res_code"), u"OK");

  // Closing sign-up on the running service makes it answer NotFound, while log-in still works.
  settings.signup = "closed";
  EXPECT_EQ(sign_up(u"closed@example.com").get_text(u"res_code"), u"NotFound");
  EXPECT_EQ(log_in(u"new2@example.com").get_text(u"res_code"), u"OK");
}

TEST_F(WaitsAndLimitsTest, WrongPasswordsAtOnceNeverPassTheLimit) {
  // Allows three failed log-ins per account.
  settings.login_failures_account = 3;
  service = std::make_unique<Service>(settings, store);  // the limiter reads its limits once
  ASSERT_EQ(sign_up(u"target@example.com").get_text(u"res_code"), u"OK");
  JsonObject wrong{{u"username", u"target@example.com"},
                   {u"password", u"not-the-password"},
                   {u"type", u"c2"},
                   {u"client", std::u16string(protocol::defaults::kClientId)},
                   {u"reqtime", now()}};
  wrong.set_text(u"digest",
                 digest({now(), protocol::defaults::kClientId, protocol::defaults::kClientSecret}));
  constexpr int kAttempts = 12;
  // The latch holds all twelve threads until every one has arrived, so the attempts reach the
  // service together; its count must equal kAttempts or the threads wait forever.
  std::latch go(kAttempts);
  std::vector<std::future<std::u16string>> attempts;
  for (int i = 0; i < kAttempts; ++i)
    attempts.push_back(std::async(std::launch::async, [&] {
      go.arrive_and_wait();
      return call("POST", "/auth/client_login", wrong).get_text(u"res_code");
    }));
  int checked = 0;
  for (auto& a : attempts) {
    std::u16string code = a.get();
    EXPECT_TRUE(code == u"InvalidUserAuth" || code == u"TooManyAttempts") << to_utf8(code);
    checked += code == u"InvalidUserAuth";
  }
  // Exactly three attempts reach the password check even when all arrive at once; the rest are
  // refused as TooManyAttempts.
  EXPECT_EQ(checked, 3);
}

TEST_F(WaitsAndLimitsTest, UploadsAndRelayMessagesAreBoundedAcrossAccounts) {
  test::TempDir spool;
  settings.spool_dir = spool.path();
  // Service-wide bounds of 1,048,576 bytes, one for uploads and one for queued relay messages.
  settings.max_upload_bytes = 1 << 20;
  settings.max_relay_bytes = 1 << 20;
  std::string first = authorization(sign_up(u"up1@example.com"));
  std::string second = authorization(sign_up(u"up2@example.com"));
  auto put = [&](const std::string& auth, const std::string& path, std::size_t bytes) {
    JsonObject command{{u"command", u"put"}, {u"next", u"true"}};
    command.set_text(u"data", service::base64_encode(std::string(bytes, 'p')));
    return call("POST", path + "/direct", command, auth).get_text(u"res_code");
  };
  std::string path1 = start_sync(first), path2 = start_sync(second);
  call("POST", path1 + "/direct", {{u"command", u"stat"}}, first);
  call("POST", path2 + "/direct", {{u"command", u"stat"}}, second);
  // The first account's upload holds 600,000 bytes.
  EXPECT_EQ(put(first, path1, 600'000), u"OK");
  // Beyond the service-wide bound: busy, and that upload is dropped so its room comes back.
  EXPECT_EQ(put(second, path2, 300'000), u"OK");
  // 900,000 + 300,000 = 1,200,000 passes 1,048,576, so the second account's upload is dropped to
  // nothing; the same put then fits again: 600,000 + 300,000 = 900,000.
  EXPECT_EQ(put(second, path2, 300'000), u"ServerBusy");
  EXPECT_EQ(put(second, path2, 300'000), u"OK");
  // Past the small in-memory part, uploads lie in unnamed files: no memory, no names on disk.
  EXPECT_EQ(service->syncs().upload_memory(), 0u);
  EXPECT_EQ(service->syncs().buffered_bytes(), 900'000u);
  DIR* folder = opendir(spool.path().c_str());
  int names = 0;
  while (dirent* entry = readdir(folder)) names += entry->d_name[0] != '.';
  closedir(folder);
  EXPECT_EQ(names, 0);

  // Relay messages: one service-wide bound over every sync's queues.
  std::string a = authorization(sign_up(u"relay1@example.com"));
  std::string b = authorization(log_in(u"relay1@example.com"));
  std::string c = authorization(sign_up(u"relay2@example.com"));
  std::string d = authorization(log_in(u"relay2@example.com"));
  std::string pipe1 = pair_devices(a, b) + "/pipe", pipe2 = pair_devices(c, d) + "/pipe";
  // Each message is 400,008 bytes, so two fit under 1,048,576 and a third does not, whichever sync
  // it is posted to.
  const std::string message = "{\"d\":\"" + std::string(400'000, 'm') + "\"}";
  EXPECT_EQ(call_raw("POST", pipe1, message, b).get_text(u"res_code"), u"OK");
  EXPECT_EQ(call_raw("POST", pipe2, message, d).get_text(u"res_code"), u"OK");
  EXPECT_EQ(call_raw("POST", pipe2, message, d).get_text(u"res_code"), u"ServerBusy");
  // Receiving the message on the first pipe frees room for another on the second.
  EXPECT_EQ(call("POST", pipe1, {{u"timeout", u"0"}}, a, "DELETE").get_text(u"res_code"), u"OK");
  EXPECT_EQ(call_raw("POST", pipe2, message, d).get_text(u"res_code"), u"OK");
}

TEST_F(WaitsAndLimitsTest, ALargeUploadIsSpooledAndStoredWhole) {
  test::TempDir spool;
  settings.spool_dir = spool.path();
  std::string auth = authorization(sign_up(u"large@example.com"));
  std::string path = start_sync(auth);
  call("POST", path + "/direct", {{u"command", u"stat"}}, auth);
  std::string copy;
  // Fills 1,000,000 bytes from the low byte of i * 131 >> 4, so the copy is not one repeated
  // value.
  for (int i = 0; i < 1'000'000; ++i) copy.push_back(static_cast<char>(i * 131 >> 4));
  // Each put carries up to kChunkBytes, and next is false only on the last, whose slice may be
  // shorter.
  for (std::size_t at = 0; at < copy.size(); at += kChunkBytes) {
    JsonObject put{{u"command", u"put"}};
    put.set_text(u"data", service::base64_encode(copy.substr(at, kChunkBytes)));
    put.set_bool(u"next", at + kChunkBytes < copy.size());
    ASSERT_EQ(call("POST", path + "/direct", put, auth).get_text(u"res_code"), u"OK");
    // The part held in memory never passes kUploadMemoryBytes while the upload grows.
    EXPECT_LE(service->syncs().upload_memory(), kUploadMemoryBytes);
  }
  EXPECT_EQ(service->syncs().buffered_bytes(), copy.size());
  // end stores the upload and reports its size, and afterwards nothing stays buffered.
  ASSERT_EQ(call("POST", path + "/direct", {{u"command", u"end"}}, auth).get_text(u"size"),
            u"1000000");
  EXPECT_EQ(service->syncs().buffered_bytes(), 0u);
  // The stored copy reads back byte for byte.
  EXPECT_EQ(store.read_copy(store.find_account("large@example.com")->id, 1, 0, 2'000'000), copy);
}

}  // namespace
}  // namespace tovr::server
