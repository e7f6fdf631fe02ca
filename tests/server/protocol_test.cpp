// The service's requests as the wallet sends them, against the real tovrin-service over TLS.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <ctime>

#include "core/base64.h"
#include "core/text.h"
#include "core/update_manifest.h"
#include "protocol/defaults.h"
#include "server/shared_service.h"
#include "wallet/crypto.h"

namespace tovr::test {
namespace {

using service::JsonObject;

// True only for exactly 64 lower-case hex digits; an upper-case digit fails, so every check with
// this also requires lower case.
bool is_hex64(const std::string& s) {
  return s.size() == 64 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

const std::string kPassword = "password1";

// Checks an Ed25519 signature over the whole message with OpenSSL's one-shot DigestVerify. Ed25519
// takes no separate digest, so it is given none. If the raw key cannot be built, for example from
// a key that is not 32 bytes, the result is false.
bool verify_ed25519(const std::string& public_key, const std::string& data,
                    const std::string& signature) {
  EVP_PKEY* key = EVP_PKEY_new_raw_public_key(
      EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(public_key.data()),
      public_key.size());
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  bool ok = key && ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
            EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature.data()),
                             signature.size(), reinterpret_cast<const unsigned char*>(data.data()),
                             data.size()) == 1;
  // Both free calls accept null, so the cleanup holds whichever step failed.
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(key);
  return ok;
}

TEST(Protocol, EveryAnswerIsJsonWithStatus200) {
  const SharedService& s = shared_service();
  TestClient client(s.url, s.ca);
  struct Case {
    const char* method;
    const char* path;
    std::u16string code;
  };
  // Refusals also come back as HTTP 200 with a JSON code and a res_mesg. GET on /auth/client_login
  // is NotFound while POST there reaches the handler, so routes match on the method as well.
  const Case cases[] = {
      {"GET", "/time/utc_now", u"OK"},
      {"GET", "/nothing/here", u"NotFound"},
      {"POST", "/auth/client_login", u"ParameterRequired"},
      {"GET", "/service/wallet/database/status", u"AuthRequired"},
      {"GET", "/auth/client_login", u"NotFound"},
  };
  for (const Case& c : cases) {
    Reply r = client.call(c.method, c.path);
    EXPECT_EQ(r.status, 200) << c.path;
    EXPECT_EQ(r.content_type, "application/json") << c.path;
    EXPECT_EQ(r.code(), c.code) << c.path << ": " << r.body;
    EXPECT_TRUE(r.json.has(u"res_mesg")) << c.path;
  }
}

TEST(Protocol, UtcNowIsTheServiceClock) {
  TestClient client(shared_service().url, shared_service().ca);
  long long before = std::time(nullptr);
  Reply r = client.call("GET", "/time/utc_now");
  long long after = std::time(nullptr);
  // The service time must lie between the test's clock before and after the call; this holds only
  // when both run on the same machine.
  long long now = std::atoll(r.text(u"utc_now").c_str());
  EXPECT_GE(now, before);
  EXPECT_LE(now, after);
}

TEST(Protocol, LogInAnswersTheAccountAndANewSessionEachTime) {
  const SharedService& s = shared_service();
  TestClient client(s.url, s.ca);
  std::string user = unique_user("Login");
  Login made = sign_up(client, user, kPassword);
  ASSERT_EQ(made.reply.code(), u"OK") << made.reply.body;

  std::string upper = user;
  // Log-in with the name in upper case reaches the same account, and the username reported back is
  // the lower-case form, so names are compared without regard to case.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  Login first = log_in(client, upper, kPassword);
  Login second = log_in(client, user, kPassword);
  ASSERT_EQ(first.reply.code(), u"OK") << first.reply.body;
  ASSERT_EQ(second.reply.code(), u"OK");
  std::string lower = user;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(first.username, lower);
  EXPECT_EQ(first.userid, made.userid);
  EXPECT_FALSE(first.userid.empty());
  // The userid is made only of decimal digits.
  EXPECT_EQ(first.userid.find_first_not_of("0123456789"), std::string::npos);
  EXPECT_TRUE(is_hex64(first.session) && is_hex64(first.authkey));
  // Every log-in opens a new session with its own account key, and the two below stay usable side
  // by side.
  EXPECT_NE(first.session, second.session);
  EXPECT_NE(first.authkey, second.authkey);
  // Both sessions stay usable.
  for (const Login* l : {&first, &second}) {
    TestClient c(s.url, s.ca);
    EXPECT_EQ(get_token(c, *l).code(), u"OK");
    EXPECT_EQ(c.call("GET", "/service/wallet/database/status").code(), u"OK");
  }
}

TEST(Protocol, LogInRefusals) {
  const SharedService& s = shared_service();
  TestClient client(s.url, s.ca);
  std::string user = unique_user("refusals");
  ASSERT_EQ(sign_up(client, user, kPassword).reply.code(), u"OK");
  std::string secret = to_system_utf8(protocol::defaults::kClientSecret);
  struct Case {
    const char* what;
    std::string username, password, reqtime, client_id, client_secret;
    std::u16string code;
  };
  // "clock behind" sends a wrong password yet gets InvalidRequestTime, so the request time is
  // checked before the password. An offset of -250 is still accepted while ±3600 is not. Every
  // kind of bad credential gives the same InvalidUserAuth.
  const Case cases[] = {
      {"wrong password", user, "password2", now_text(), "", "", u"InvalidUserAuth"},
      {"unknown account", unique_user("nobody"), kPassword, now_text(), "", "", u"InvalidUserAuth"},
      {"unknown client", user, kPassword, now_text(), "com.example.other", "", u"InvalidUserAuth"},
      {"wrong client secret", user, kPassword, now_text(), "", "0123456789abcdefghijklmnopq",
       u"InvalidUserAuth"},
      {"clock ahead", user, kPassword, now_text(3600), "", "", u"InvalidRequestTime"},
      {"clock behind, before the password", user, "password2", now_text(-3600), "", "",
       u"InvalidRequestTime"},
      {"reqtime not a number", user, kPassword, "soon", "", "", u"InvalidRequest"},
      {"right at the edge of the skew", user, kPassword, now_text(-250), "", "", u"OK"},
  };
  for (const Case& c : cases) {
    Login l = log_in(client, c.username, c.password, c.reqtime, c.client_id, c.client_secret);
    EXPECT_EQ(l.reply.code(), c.code) << c.what << ": " << l.reply.body;
    // The session field is present only in an OK answer.
    EXPECT_EQ(l.reply.json.has(u"session"), c.code == u"OK") << c.what;
  }

  // A request with another type, or without a field, is refused before any password check.
  JsonObject r = json({{"username", user},
                       {"password", kPassword},
                       {"type", "c1"},
                       {"client", to_system_utf8(protocol::defaults::kClientId)},
                       {"reqtime", now_text()}});
  r.set_text(u"digest",
             from_system_utf8(wallet_digest({r.get_text(u"reqtime"), r.get_text(u"client"),
                                             protocol::defaults::kClientSecret})));
  // Type "c1" is refused as InvalidRequest even with a right password and digest.
  EXPECT_EQ(client.call("POST", "/auth/client_login", r).code(), u"InvalidRequest");
  r.set_text(u"type", u"c2");
  r.remove_key(u"password");
  Reply missing = client.call("POST", "/auth/client_login", r);
  EXPECT_EQ(missing.code(), u"ParameterRequired");
  // With type c2 and the password removed, the answer is ParameterRequired, and the message names
  // the missing field.
  EXPECT_NE(missing.text(u"res_mesg").find("password"), std::string::npos);
}

TEST(Protocol, TokenRequests) {
  const SharedService& s = shared_service();
  TestClient client(s.url, s.ca);
  Login login = sign_up(client, unique_user("token"), kPassword);
  ASSERT_EQ(login.reply.code(), u"OK");
  // Sends the token request through raw() so that the Authorization header can be left out or
  // forged. The digest covers reqtime, service and the account key, so a wrong key gives a wrong
  // digest.
  auto token_with = [&](const std::string& authorization, const std::string& service,
                        const std::string& reqtime, const std::string& authkey) {
    JsonObject p = json({{"service", service}, {"reqtime", reqtime}});
    p.set_text(u"digest",
               from_system_utf8(wallet_digest({from_system_utf8(reqtime), from_system_utf8(service),
                                               from_system_utf8(authkey)})));
    std::vector<std::string> headers{"Content-Type: application/json"};
    if (!authorization.empty()) headers.push_back("Authorization: " + authorization);
    return client.raw("POST", "/auth/token", p.to_json(), headers);
  };
  // A session alone, with no ",token" part, is what a token request carries.
  const std::string session = "Client " + login.session;
  struct Case {
    const char* what;
    std::string authorization, service, reqtime, authkey;
    std::u16string code;
  };
  // A wrong account key answers InvalidSession just like an unknown session, so a bad digest is
  // not told apart from a bad session. An offset of -1000 is outside the allowed time skew.
  const Case cases[] = {
      {"good", session, "wallet", now_text(), login.authkey, u"OK"},
      {"no header", "", "wallet", now_text(), login.authkey, u"InvalidSession"},
      {"unknown session", "Client " + std::string(64, 'a'), "wallet", now_text(), login.authkey,
       u"InvalidSession"},
      {"clock skew", session, "wallet", now_text(-1000), login.authkey, u"InvalidRequestTime"},
      {"wrong account key", session, "wallet", now_text(), std::string(64, '0'), u"InvalidSession"},
      {"other service", session, "mail", now_text(), login.authkey, u"UnknownService"},
  };
  for (const Case& c : cases) {
    Reply r = token_with(c.authorization, c.service, c.reqtime, c.authkey);
    EXPECT_EQ(r.code(), c.code) << c.what << ": " << r.body;
    if (c.code == u"OK") {
      EXPECT_TRUE(is_hex64(r.text(u"token")));
      EXPECT_GT(std::atoi(r.text(u"expires_in").c_str()), 0);
    }
  }
}

TEST(Protocol, AuthorizationOfServiceRequests) {
  const SharedService& s = shared_service();
  Login login, other;
  TestClient client = new_account_client("authz", &login);
  TestClient second = new_account_client("authz-other", &other);
  // The token is the part after the comma of "Client <session>,<token>"; taking it from each
  // client lets the cases mix one session with another's token.
  const std::string token = client.authorization().substr(client.authorization().find(',') + 1);
  const std::string other_token =
      second.authorization().substr(second.authorization().find(',') + 1);
  struct Case {
    const char* what;
    std::string authorization;
    std::u16string code;
  };
  // Only the "Client" scheme is read. A session with no token is AuthRequired, a token that is not
  // this session's is InvalidToken, and an unknown session wins over a valid token with
  // InvalidSession.
  const Case cases[] = {
      {"good", client.authorization(), u"OK"},
      {"no header", "", u"AuthRequired"},
      {"another scheme", "Bearer " + token, u"AuthRequired"},
      {"session without a token", "Client " + login.session, u"AuthRequired"},
      {"unknown token", "Client " + login.session + "," + std::string(64, 'f'), u"InvalidToken"},
      {"token of another session", "Client " + login.session + "," + other_token, u"InvalidToken"},
      {"unknown session", "Client " + std::string(64, 'e') + "," + token, u"InvalidSession"},
  };
  for (const Case& c : cases) {
    // A new client for each case, so only the header set here is sent.
    TestClient c2(s.url, s.ca);
    c2.set_authorization(c.authorization);
    EXPECT_EQ(c2.call("GET", "/service/wallet/database/status").code(), c.code) << c.what;
    // Ending the session is refused alike, and ends nothing (the next cases would show it).
    if (c.code != u"OK") {
      EXPECT_EQ(c2.call("DELETE", "/service/wallet/session").code(), c.code) << c.what;
    }
    EXPECT_EQ(c2.call("POST", "/service/wallet/sync", json({{"with_server", "true"}})).code(),
              c.code)
        << c.what;
  }
  // Both original clients still work, which shows that none of the refused DELETEs above ended
  // their sessions.
  for (const TestClient* kept : {&client, &second})
    EXPECT_EQ(kept->call("GET", "/service/wallet/database/status").code(), u"OK");
}

TEST(Protocol, EndingASessionRefusesItAndItsTokensOnly) {
  const SharedService& s = shared_service();
  Login first;
  TestClient device = new_account_client("end", &first);
  // Another device of the same account, and a second token of the first session.
  TestClient other(s.url, s.ca);
  Login second = log_in(other, first.username, kPassword);
  ASSERT_EQ(second.reply.code(), u"OK");
  ASSERT_EQ(get_token(other, second).code(), u"OK");
  TestClient second_token(s.url, s.ca);
  ASSERT_EQ(get_token(second_token, first).code(), u"OK");
  const std::string status = "/service/wallet/database/status";
  const std::string end = "/service/wallet/session";

  // GET on the session path is NotFound: only DELETE is routed there.
  EXPECT_EQ(device.call("GET", end).code(), u"NotFound");
  EXPECT_EQ(device.call("GET", status).code(), u"OK");

  Reply ended = device.call("DELETE", end);
  EXPECT_EQ(ended.code(), u"OK") << ended.body;
  // Every token of the ended session and the session itself are refused from now on ...
  EXPECT_EQ(device.call("GET", status).code(), u"InvalidSession");
  // A second token of the same session dies along with it.
  EXPECT_EQ(second_token.call("GET", status).code(), u"InvalidSession");
  TestClient again(s.url, s.ca);
  // No new token can be had for the ended session either.
  EXPECT_EQ(get_token(again, first).code(), u"InvalidSession");
  // ... ending it again is answered as any request with it ...
  EXPECT_EQ(device.call("DELETE", end).code(), u"InvalidSession");
  // ... and the other device's session works on.
  EXPECT_EQ(other.call("GET", status).code(), u"OK");
  TestClient other_again(s.url, s.ca);
  // The other log-in of the same account keeps both its token and its right to new tokens.
  EXPECT_EQ(get_token(other_again, second).code(), u"OK");
}

TEST(Protocol, SignUp) {
  const SharedService& s = shared_service();
  TestClient client(s.url, s.ca);
  std::string user = unique_user("SignUp");
  Login made = sign_up(client, user, "secret");
  ASSERT_EQ(made.reply.code(), u"OK") << made.reply.body;
  EXPECT_TRUE(is_hex64(made.session) && is_hex64(made.authkey));
  EXPECT_FALSE(made.userid.empty());
  EXPECT_EQ(log_in(client, user, "secret").userid, made.userid);

  struct Case {
    const char* what;
    std::string username, password, secret;
    std::u16string code;
  };
  // The first row swaps a leading 's' for 'S' so that the name differs only in case; otherwise it
  // sends the same name unchanged. The last row sends a client secret that is not the service's,
  // so the digest does not match.
  const Case cases[] = {
      {"taken, in other case",
       made.username.substr(0, 1) == "s" ? "S" + made.username.substr(1) : made.username,
       "another1", "", u"AccountExists"},
      {"not an address", "no-at-sign.example.com", "secret", "", u"InvalidUsername"},
      {"no domain dot", "someone@localhost", "secret", "", u"InvalidUsername"},
      {"five characters", unique_user("weak"), "12345", "", u"WeakPassword"},
      {"wrong digest", unique_user("digest"), "secret", "0123456789abcdefghijklmnopq",
       u"InvalidUserAuth"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(sign_up(client, c.username, c.password, c.secret).reply.code(), c.code) << c.what;
  // Refused sign-ups made no account.
  EXPECT_EQ(log_in(client, "someone@localhost", "secret").reply.code(), u"InvalidUserAuth");
}

/// Uploads bytes through a server sync in chunks of `chunk` bytes; returns the "end" answer.
Reply upload(TestClient& client, const std::string& bytes, std::size_t chunk = 24576) {
  // stat must come before put on a sync (see ServerSyncCommandsOutOfOrder), so the upload starts
  // with it.
  Reply start = client.call("POST", "/service/wallet/sync", json({{"with_server", "true"}}));
  EXPECT_EQ(start.code(), u"OK") << start.body;
  std::string path = "/service/wallet/sync/" + start.text(u"syncid");
  EXPECT_EQ(client.call("POST", path + "/direct", json({{"command", "stat"}})).code(), u"OK");
  // Each pass sends one piece of at most `chunk` bytes; "next" is true on all but the last. For
  // 61000 bytes and 24576-byte chunks: 24576, 24576 and 11848.
  for (std::size_t at = 0; at < bytes.size(); at += chunk) {
    std::string piece = bytes.substr(at, chunk);
    JsonObject put = json({{"command", "put"}});
    put.set_text(u"data", service::base64_encode(piece));
    put.set_bool(u"next", at + chunk < bytes.size());
    // Like the wallet, the first chunk announces the bytes that follow it.
    if (at == 0)
      put.set_text(u"size", to_decimal(static_cast<std::uint32_t>(bytes.size() - piece.size())));
    EXPECT_EQ(client.call("POST", path + "/direct", put).code(), u"OK");
  }
  Reply end = client.call("POST", path + "/direct", json({{"command", "end"}}));
  // The sync is closed with reason "done" after "end"; the reply to "end", with the new version,
  // is what is returned.
  EXPECT_EQ(client.call("DELETE", path, json({{"reason", "done"}})).code(), u"OK");
  return end;
}

std::string random_bytes_of(std::size_t n) {
  std::string bytes(n, '\0');
  // Random content, so that a download that got the order of the chunks wrong could not still
  // compare equal.
  wallet::random_bytes(bytes.data(), n);
  return bytes;
}

TEST(Protocol, ServerSyncUploadsAndDownloadsTheCopy) {
  TestClient client = new_account_client("copy");
  Reply status = client.call("GET", "/service/wallet/database/status");
  EXPECT_EQ(status.text(u"size"), "0");

  Reply start = client.call("POST", "/service/wallet/sync", json({{"with_server", "true"}}));
  ASSERT_EQ(start.code(), u"OK");
  // A new account has no stored copy and starts both id counters, pid_type and pid_record, at 65.
  EXPECT_EQ(start.text(u"role"), "master");
  EXPECT_EQ(start.text(u"remote"), "server");
  EXPECT_TRUE(is_hex64(start.text(u"syncid")));
  EXPECT_EQ(start.text(u"pid_type"), "65");
  EXPECT_EQ(start.text(u"pid_record"), "65");
  std::string path = "/service/wallet/sync/" + start.text(u"syncid");
  Reply stat = client.call("POST", path + "/direct", json({{"command", "stat"}}));
  EXPECT_EQ(stat.text(u"size"), "0");
  EXPECT_EQ(stat.text(u"version"), "0");
  // A sync closed after a stat alone stores nothing; the size stays 0 in the next stat.
  ASSERT_EQ(client.call("DELETE", path, json({{"reason", "done"}})).code(), u"OK");

  // 2.5 chunks up; the service numbers its copy.
  const std::string bytes = random_bytes_of(61000);
  long long before = std::time(nullptr);
  Reply end = upload(client, bytes);
  ASSERT_EQ(end.code(), u"OK") << end.body;
  EXPECT_EQ(end.text(u"version"), "1");
  // modified is no earlier than the test's clock before the upload.
  EXPECT_GE(std::atoll(end.text(u"modified").c_str()), before);
  status = client.call("GET", "/service/wallet/database/status");
  EXPECT_EQ(status.text(u"size"), "61000");
  EXPECT_EQ(status.text(u"version"), "1");
  EXPECT_EQ(status.text(u"modified"), end.text(u"modified"));

  // Down again in chunks; "size" only on the first one.
  start = client.call("POST", "/service/wallet/sync", json({{"with_server", "true"}}));
  path = "/service/wallet/sync/" + start.text(u"syncid");
  stat = client.call("POST", path + "/direct", json({{"command", "stat"}}));
  EXPECT_EQ(stat.text(u"version"), "1");
  EXPECT_EQ(stat.text(u"size"), "61000");
  std::string received;
  int chunks = 0;
  // Keeps asking for "get" until a reply has next = false; the check on `chunks` stops the loop at
  // 10 if next never turns false.
  for (bool more = true; more; ++chunks) {
    Reply get = client.call("POST", path + "/direct", json({{"command", "get"}}));
    ASSERT_EQ(get.code(), u"OK") << get.body;
    EXPECT_EQ(get.json.has(u"size"), chunks == 0);
    if (chunks == 0) {
      EXPECT_EQ(get.text(u"size"), "61000");
    }
    received += service::base64_decode(get.json.get_text(u"data"));
    more = get.json.get_bool(u"next");
    ASSERT_LT(chunks, 10);
  }
  // The 61000 bytes come back in exactly three pieces and equal what was sent.
  EXPECT_EQ(chunks, 3);
  EXPECT_EQ(received, bytes);
  // "end" without an upload leaves the copy as it is.
  end = client.call("POST", path + "/direct", json({{"command", "end"}}));
  EXPECT_EQ(end.text(u"version"), "1");
  EXPECT_EQ(client.call("DELETE", path, json({{"reason", "done"}})).code(), u"OK");

  // A second upload bumps the version; modified never goes back.
  Reply again = upload(client, "small copy");
  // The second upload makes version 2 and replaces the whole copy: its size is the 10 bytes of
  // "small copy".
  EXPECT_EQ(again.text(u"version"), "2");
  EXPECT_GE(std::atoll(again.text(u"modified").c_str()), std::atoll(end.text(u"modified").c_str()));
  EXPECT_EQ(client.call("GET", "/service/wallet/database/status").text(u"size"), "10");
}

TEST(Protocol, ServerSyncCommandsOutOfOrder) {
  TestClient client = new_account_client("order");
  auto start = [&] {
    Reply r = client.call("POST", "/service/wallet/sync", json({{"with_server", "true"}}));
    return "/service/wallet/sync/" + r.text(u"syncid");
  };
  auto command = [&](const std::string& path, JsonObject c) {
    return client.call("POST", path + "/direct", c).code();
  };
  std::string path = start();
  // Before a stat, get, put and end are each InvalidContext. An unknown command is UnknownCommand,
  // a body without "command" is ParameterRequired, and a second stat is refused.
  EXPECT_EQ(command(path, json({{"command", "get"}})), u"InvalidContext");
  EXPECT_EQ(command(path, json({{"command", "put"}, {"data", "AAAA"}})), u"InvalidContext");
  EXPECT_EQ(command(path, json({{"command", "end"}})), u"InvalidContext");
  EXPECT_EQ(command(path, json({{"command", "fetch"}})), u"UnknownCommand");
  EXPECT_EQ(command(path, json({})), u"ParameterRequired");
  EXPECT_EQ(command(path, json({{"command", "stat"}})), u"OK");
  EXPECT_EQ(command(path, json({{"command", "stat"}})), u"InvalidContext");
  // An upload that never finished is not stored.
  EXPECT_EQ(command(path, json({{"command", "put"}, {"data", "AAAA"}, {"next", "true"}})), u"OK");
  EXPECT_EQ(command(path, json({{"command", "end"}})), u"InvalidContext");
  EXPECT_EQ(command(path, json({{"command", "get"}})), u"InvalidContext");
  EXPECT_EQ(client.call("GET", "/service/wallet/database/status").text(u"size"), "0");
  // Both "cancel" and "done" are accepted as a reason.
  EXPECT_EQ(client.call("DELETE", path, json({{"reason", "cancel"}})).code(), u"OK");
  // An ended sync refuses everything, a second end included.
  EXPECT_EQ(command(path, json({{"command", "stat"}})), u"SyncEnded");
  EXPECT_EQ(client.call("DELETE", path, json({{"reason", "done"}})).code(), u"SyncEnded");
  // A close with the reason "later" is InvalidRequest.
  EXPECT_EQ(client.call("DELETE", start(), json({{"reason", "later"}})).code(), u"InvalidRequest");
  std::string unknown = "/service/wallet/sync/" + std::string(64, '1');
  EXPECT_EQ(command(unknown, json({{"command", "stat"}})), u"SyncNotFound");
}

// Both syncs stat version 1 and each uploads a whole copy in one put. The first "end" makes
// version 2; the second still holds version 1, so it is refused with CopyChanged instead of
// writing over version 2.
TEST(Protocol, AConcurrentUploadCannotOverwriteANewerCopy) {
  TestClient client = new_account_client("race");
  ASSERT_EQ(upload(client, "first copy").text(u"version"), "1");
  // Two syncs read version 1; the first to end wins, the second is told to sync again.
  std::string paths[2];
  for (auto& path : paths) {
    Reply r = client.call("POST", "/service/wallet/sync", json({{"with_server", "true"}}));
    path = "/service/wallet/sync/" + r.text(u"syncid");
    EXPECT_EQ(client.call("POST", path + "/direct", json({{"command", "stat"}})).text(u"version"),
              "1");
  }
  const char* copies[2] = {"from sync A", "from sync B"};
  for (int i = 0; i < 2; ++i) {
    JsonObject put = json({{"command", "put"}, {"next", "false"}});
    put.set_text(u"data", service::base64_encode(copies[i]));
    ASSERT_EQ(client.call("POST", paths[i] + "/direct", put).code(), u"OK");
  }
  EXPECT_EQ(client.call("POST", paths[0] + "/direct", json({{"command", "end"}})).text(u"version"),
            "2");
  EXPECT_EQ(client.call("POST", paths[1] + "/direct", json({{"command", "end"}})).code(),
            u"CopyChanged");
  // And the stored copy is the first one.
  Reply r = client.call("POST", "/service/wallet/sync", json({{"with_server", "true"}}));
  std::string path = "/service/wallet/sync/" + r.text(u"syncid");
  client.call("POST", path + "/direct", json({{"command", "stat"}}));
  Reply get = client.call("POST", path + "/direct", json({{"command", "get"}}));
  EXPECT_EQ(service::base64_decode(get.json.get_text(u"data")), "from sync A");
}

TEST(Protocol, IdReportsGiveEachIdOnce) {
  TestClient client = new_account_client("ids");
  // Two syncs that overlap start from the same counters.
  Reply first = client.call("POST", "/service/wallet/sync", json({{"with_server", "true"}}));
  Reply second = client.call("POST", "/service/wallet/sync", json({{"with_server", "true"}}));
  // The second sync also starts at 65, because the first has not reported any ids yet.
  ASSERT_EQ(second.text(u"pid_record"), "65");
  auto report = [&](const Reply& sync, const char* ts, const char* tc, const char* rs,
                    const char* rc) {
    return client.call(
        "POST", "/service/wallet/sync/" + sync.text(u"syncid") + "/pid",
        json({{"type_start", ts}, {"type_count", tc}, {"record_start", rs}, {"record_count", rc}}));
  };
  // Type ids 65 to 67 (start 65, count 3) move pid_type to 68; record ids 65 to 74 move pid_record
  // to 75.
  Reply r = report(first, "65", "3", "65", "10");
  ASSERT_EQ(r.code(), u"OK") << r.body;
  EXPECT_EQ(r.text(u"pid_type"), "68");
  EXPECT_EQ(r.text(u"pid_record"), "75");

  // The second sync's ids were given out meanwhile: refused, whichever kind is behind, and
  // nothing moves (not even the kind that would still fit).
  struct Case {
    // A report whose start is behind the current counter, for either kind, is IdsTaken, and
    // neither counter moves. A negative count, or a start plus count of 2147484000, past
    // 2147483647, is InvalidRequest.
    const char *ts, *tc, *rs, *rc, *code;
  } cases[] = {
      {"65", "1", "65", "1", "IdsTaken"},
      {"68", "1", "65", "2", "IdsTaken"},
      {"65", "2", "75", "1", "IdsTaken"},
      {"65", "-1", "65", "1", "InvalidRequest"},
      {"2147483000", "1000", "75", "1", "InvalidRequest"},
  };
  for (const auto& c : cases) {
    Reply refused = report(second, c.ts, c.tc, c.rs, c.rc);
    EXPECT_EQ(refused.code(), widen(c.code)) << c.ts << " " << c.rs << ": " << refused.body;
  }
  // A report with only type_start is missing its other fields: ParameterRequired.
  EXPECT_EQ(client
                .call("POST", "/service/wallet/sync/" + second.text(u"syncid") + "/pid",
                      json({{"type_start", "68"}}))
                .code(),
            u"ParameterRequired");

  // From the current counters it goes through; a kind whose count is 0 is not checked.
  r = report(second, "1", "0", "75", "2");
  ASSERT_EQ(r.code(), u"OK") << r.body;
  EXPECT_EQ(r.text(u"pid_type"), "68");
  EXPECT_EQ(r.text(u"pid_record"), "77");
  // The next sync starts from the new counters.
  Reply next = client.call("POST", "/service/wallet/sync", json({{"with_server", "true"}}));
  EXPECT_EQ(next.text(u"pid_type"), "68");
  EXPECT_EQ(next.text(u"pid_record"), "77");
}

TEST(Protocol, AnotherAccountCannotReachASync) {
  // Two separate accounts; the intruder holds a valid session and token of its own.
  TestClient owner = new_account_client("owner");
  TestClient intruder = new_account_client("intruder");
  ASSERT_EQ(upload(owner, "owner's data").code(), u"OK");
  Reply start = owner.call("POST", "/service/wallet/sync", json({{"with_server", "true"}}));
  const std::string path = "/service/wallet/sync/" + start.text(u"syncid");
  ASSERT_EQ(owner.call("POST", path + "/direct", json({{"command", "stat"}})).code(), u"OK");

  // Every request on the owner's sync looks to the intruder like one on no sync at all.
  JsonObject put = json({{"command", "put"}, {"next", "false"}});
  put.set_text(u"data", service::base64_encode("intruder's data"));
  // Every request kind that names a sync id: direct commands, the id report, the pipe, and closing
  // the sync.
  const std::pair<std::string, JsonObject> requests[] = {
      {"POST " + path + "/direct", json({{"command", "get"}})},
      {"POST " + path + "/direct", put},
      {"POST " + path + "/direct", json({{"command", "end"}})},
      {"POST " + path + "/pid", json({{"type_start", "65"},
                                      {"type_count", "900"},
                                      {"record_start", "65"},
                                      {"record_count", "900"}})},
      {"POST " + path + "/pipe", json({{"command", "stat"}})},
      {"DELETE " + path + "/pipe", json({{"timeout", "0"}})},
      {"DELETE " + path, json({{"reason", "cancel"}})},
  };
  for (const auto& [request, body] : requests) {
    std::size_t space = request.find(' ');
    Reply r = intruder.call(request.substr(0, space), request.substr(space + 1), body);
    // Each one answers SyncNotFound, the same as a sync id that does not exist, so the answer does
    // not show that the sync is there.
    EXPECT_EQ(r.code(), u"SyncNotFound") << request << ": " << r.body;
  }
  // The intruder's put went nowhere: its own copy is still empty.
  EXPECT_EQ(intruder.call("GET", "/service/wallet/database/status").text(u"size"), "0");
  Reply intruder_sync =
      intruder.call("POST", "/service/wallet/sync", json({{"with_server", "true"}}));
  // Its own id counters start at 65, untouched by the report of 900 ids it tried on the owner's
  // sync.
  EXPECT_EQ(intruder_sync.text(u"pid_type"), "65");

  // The owner's sync is untouched: it still downloads the owner's copy.
  Reply get = owner.call("POST", path + "/direct", json({{"command", "get"}}));
  ASSERT_EQ(get.code(), u"OK") << get.body;
  EXPECT_EQ(service::base64_decode(get.json.get_text(u"data")), "owner's data");
  EXPECT_EQ(owner.call("DELETE", path, json({{"reason", "done"}})).code(), u"OK");
}

TEST(Protocol, MethodOverride) {
  TestClient client = new_account_client("override");
  Reply start = client.call("POST", "/service/wallet/sync", json({{"with_server", "true"}}));
  const std::string path = "/service/wallet/sync/" + start.text(u"syncid");
  std::vector<std::string> headers{"Content-Type: application/json",
                                   "Authorization: " + client.authorization()};
  // Without the override, POST on the sync itself is no request.
  EXPECT_EQ(client.raw("POST", path, R"({"reason":"done"})", headers).code(), u"NotFound");
  // The override header, here in lower case, turns the POST into the DELETE that closes the sync.
  headers.push_back("X-Http-Method-Override: delete");
  EXPECT_EQ(client.raw("POST", path, R"({"reason":"done"})", headers).code(), u"OK");
  // A real DELETE with a body is read the same way.
  start = client.call("POST", "/service/wallet/sync", json({{"with_server", "true"}}));
  // Removes the override header again, so the next request is a plain DELETE carrying a JSON body.
  headers.pop_back();
  EXPECT_EQ(client
                .raw("DELETE", "/service/wallet/sync/" + start.text(u"syncid"),
                     R"({"reason":"cancel"})", headers)
                .code(),
            u"OK");
}

TEST(Protocol, UpdateCheckAndSignedInstaller) {
  const SharedService& s = shared_service();
  TestClient client(s.url, s.ca);
  const std::string latest =
      "/service/autoupdate/latest/" + to_system_utf8(protocol::defaults::kApplicationKey);
  Reply r = client.call("GET", latest);
  ASSERT_EQ(r.code(), u"OK") << r.body;
  EXPECT_EQ(r.text(u"version"), "1.2.3");
  EXPECT_GT(std::atoll(r.text(u"updated_at").c_str()), 1600000000);
  // The installer's address is the service's own URL plus /updates/ and the installer's file name.
  EXPECT_EQ(r.text(u"image_url"), s.url + "/updates/" + s.installer_name);
  wallet::Hash sha(wallet::Hash::Mode::Sha256);
  sha.update(s.installer);
  // sha256 is the lower-case hex SHA-256 of the installer bytes.
  EXPECT_EQ(r.text(u"sha256"), wallet::Hash::hex(sha.final()));

  // The installer: binary, with its length, and it verifies against the operator's public key.
  std::string path = r.text(u"image_url").substr(s.url.size());
  Reply image = client.raw("GET", path, {});
  EXPECT_EQ(image.status, 200);
  EXPECT_EQ(image.content_type, "application/octet-stream");
  EXPECT_EQ(image.content_length, std::to_string(s.installer.size()));
  EXPECT_EQ(image.body, s.installer);
  {
    // Checked with OpenSSL directly, as the wallet will check it.
    std::string raw = service::base64_decode(from_system_utf8(s.public_key));
    // The operator's public key decodes to the 32 raw bytes Ed25519 uses.
    ASSERT_EQ(raw.size(), 32u);
    EXPECT_TRUE(
        verify_ed25519(raw, image.body, service::base64_decode(r.json.get_text(u"signature"))));
    std::string tampered = image.body;
    // Flipping one bit at byte 100 of the installer must make the signature fail; this needs an
    // installer of at least 101 bytes.
    tampered[100] ^= 1;
    EXPECT_FALSE(
        verify_ed25519(raw, tampered, service::base64_decode(r.json.get_text(u"signature"))));

    // The announced version, digest and size are signed together for this application.
    EXPECT_EQ(r.text(u"size"), std::to_string(s.installer.size()));
    const std::string manifest_signature =
        service::base64_decode(r.json.get_text(u"manifest_signature"));
    const std::string app_key = to_system_utf8(protocol::defaults::kApplicationKey);
    // The manifest signature covers application key, version, digest and size together: the same
    // fields with version 1.2.4 do not verify.
    for (const char* version : {"1.2.3", "1.2.4"}) {
      const std::optional<std::string> text =
          update_manifest_text(app_key, version, r.text(u"sha256"), r.text(u"size"));
      ASSERT_TRUE(text);
      EXPECT_EQ(verify_ed25519(raw, *text, manifest_signature), version == std::string("1.2.3"))
          << version;
    }
  }

  // No account is needed; a stale Authorization is ignored.
  client.set_authorization("Client " + std::string(64, 'a') + "," + std::string(64, 'b'));
  EXPECT_EQ(client.call("GET", latest).code(), u"OK");
  // Another application key is UnknownApplication.
  EXPECT_EQ(client.call("GET", "/service/autoupdate/latest/SomeOtherApplicationKey0000").code(),
            u"UnknownApplication");
  // Only the published installer is served from the update folder.
  for (const char* other : {"/updates/latest.json", "/updates/..%2Fdata%2Fservice.db",
                            "/updates/signing.key", "/updates/"})
    EXPECT_EQ(client.raw("GET", other, {}).code(), u"NotFound") << other;
}

}  // namespace
}  // namespace tovr::test
