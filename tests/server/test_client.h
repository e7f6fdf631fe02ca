#pragma once
// A small blocking HTTPS client for the service tests (libcurl easy interface), speaking the
// wallet's envelope: GET parameters as a query, other methods as POST with a JSON body and
// "X-Http-Method-Override". Plus the wallet's log-in, token and sign-up requests.
#include <string>
#include <vector>

#include "core/json.h"

namespace tovr::test {

struct Reply {
  long status = 0;           // 0: no answer (transport failure, see error)
  std::string content_type;  // as sent
  std::string content_length;
  std::string body;
  std::string error;         // libcurl's text when status is 0
  service::JsonObject json;  // the body read as the wallet reads it (empty if it is not JSON)

  std::u16string code() const { return json.get_text(u"res_code"); }
  std::string text(std::u16string_view key) const;
};

class TestClient {
 public:
  /// base_url: "https://127.0.0.1:PORT"; ca_file: the CA to trust (empty for plain HTTP).
  TestClient(std::string base_url, std::string ca_file);

  /// The wallet's envelope; uses the Authorization set below.
  Reply call(const std::string& method, const std::string& path,
             const service::JsonObject& params = {}) const;
  /// Exactly this method, body and headers ("Name: value"); no Authorization is added.
  Reply raw(const std::string& method, const std::string& path, const std::string& body,
            const std::vector<std::string>& headers = {}) const;

  /// The "Authorization" header of call(); empty: none.
  void set_authorization(std::string value) { authorization_ = std::move(value); }
  const std::string& authorization() const { return authorization_; }
  const std::string& base_url() const { return base_url_; }

 private:
  std::string base_url_;
  std::string ca_file_;
  std::string authorization_;
};

/// What a log-in or sign-up answers.
struct Login {
  Reply reply;
  std::string username, userid, session, authkey;
};

/// The service's UTC seconds now, as the wallet would send them (local clock; tests run on the
/// service's machine).
std::string now_text(long long offset_seconds = 0);

/// SHA-1 request digest as the wallet computes it.
std::string wallet_digest(std::initializer_list<std::u16string_view> texts);

/// POST /auth/client_login with the default client id and secret unless given.
Login log_in(const TestClient& client, const std::string& username, const std::string& password,
             const std::string& reqtime = now_text(), const std::string& client_id = {},
             const std::string& client_secret = {});
/// POST /service/wallet/signup with the default client id and secret unless given.
Login sign_up(const TestClient& client, const std::string& username, const std::string& password,
              const std::string& client_secret = {});
/// POST /auth/token for a session; on success sets the client's Authorization to
/// "Client <session>,<token>".
Reply get_token(TestClient& client, const Login& login, const std::string& service = "wallet",
                const std::string& reqtime = now_text());

/// Signs up (or logs in when the account exists) and gets a token: a client ready for /service/.
TestClient signed_in_client(const std::string& base_url, const std::string& ca_file,
                            const std::string& username, Login* login = nullptr);

}  // namespace tovr::test
