#pragma once
// The client of the account service. It turns a call into a request whose parameters are a
// JSON object and whose answer is a JSON object with a result code ("res_code", "res_mesg");
// authenticates with a session token that it obtains and renews itself; logs the user in when
// the service asks for it; keeps the process-wide clock correction against the service's clock;
// and shows the messages the service wants the user to see.
//
// What it needs from its owner (credentials from the user, the stored account state, the
// client's identity) it asks through the overridable operations below. It holds no account state
// of its own: the stored state is read through get_auth_info at each log-in and token request and
// written back through set_auth_info and on_authorized. The request header "Authorization"
// ("Client <session>,<token>") is its only authentication state; set_host clears it.
//
// Thread: a client is used by its owning thread only; cancel (HttpClient) may come from any
// thread. The log-in password, the account key, the session id and the token are never traced.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json.h"
#include "service/account_info.h"
#include "service/http_client.h"
#include "service/service_config.h"
#include "service/service_error.h"

namespace tovr::service {

/// The request header that carries the session and its token ("Client <session>,<token>").
inline constexpr std::u16string_view kAuthorizationHeader = u"Authorization";

/// The questions the client puts to its owner (ask_user) and their parameters.
namespace question {
/// Log-in credentials: asked with kUsername (the account's user name, or empty) and an empty
/// kPassword, again with kLastLoginFailed set after a refused password; answered with the
/// entered kUsername and kPassword.
inline constexpr std::u16string_view kLogin = u"login";
/// A message of the service (split_server_message gives its parameters); answered ok or cancel.
inline constexpr std::u16string_view kServerMessage = u"server_message";
inline constexpr std::u16string_view kUsername = account_key::kUsername;
inline constexpr std::u16string_view kPassword = u"password";
inline constexpr std::u16string_view kLastLoginFailed = u"last_login_failed";
}  // namespace question

class TovrClient : public http::HttpClient {
 public:
  /// A client of the configured service (user agent "Tovrin", inactivity time-out
  /// timeout_seconds, method override on, redirects not followed). Throws ConfigError for an
  /// unusable service URL.
  explicit TovrClient(ServiceConfig config = {}, std::uint32_t timeout_seconds = 90);

  /// Points the client at another configuration's service: host, port and scheme (set_host,
  /// which clears the request headers), CA file and path prefix. Throws ConfigError (and then
  /// changes nothing).
  void set_config(ServiceConfig config);
  const ServiceConfig& config() const { return config_; }
  /// Put in front of every request path ("" or "/base").
  const std::u16string& path_prefix() const { return path_prefix_; }

  /// On (the default): a log-in request goes over HTTPS on the default port even while the
  /// client uses plain HTTP, except to a loopback development service.
  void set_secure_login(bool on) { secure_login_ = on; }
  bool secure_login() const { return secure_login_; }

  /// One exchange, whatever the HTTP status. GET sends the parameters as the query; any other
  /// method sends them as a JSON body and sets the request header "Content-Type" to
  /// "application/json" (it stays set for later requests). The answer's "Content-Type" must be
  /// exactly "application/json" (absent counts as that), else ClientError "InvalidEncoding";
  /// the body is parsed into `answer` (ClientError for a malformed one). `parameters` and
  /// `answer` may be the same object. A redirect (any 3xx status) is never followed:
  /// HttpUnexpectedResponse with the status. Errors of the HTTP client go on.
  void service_call(std::u16string_view method, std::u16string_view path,
                    const JsonObject& parameters, JsonObject& answer);

  /// Repeats service_call until the status is 200 and "res_code" is "OK", recovering in between
  /// (handle_service_error); there is no retry limit. Returns the answer, which stays valid
  /// until the next authed_call. Errors: ServiceError, ClientError, OperationCanceled (a
  /// canceled request or question), WalletError "AccountDifferent", HTTP errors.
  JsonObject& authed_call(std::u16string_view method, std::u16string_view path,
                          JsonObject parameters = {});
  JsonObject& authed_get(std::u16string_view path, JsonObject parameters = {}) {
    return authed_call(u"GET", path, std::move(parameters));
  }
  /// The answer of the last authed_call.
  const JsonObject& response() const { return response_; }

  /// Recovers from a failed answer by its "res_code": "InvalidToken" and "AuthRequired" get a
  /// token (and log in when that is not possible), "InvalidSession" logs in, "ServerMessage"
  /// shows the message; anything else (also "OK" with a status other than 200) throws
  /// ServiceError from the answer.
  void handle_service_error(const JsonObject& answer);

  /// Asks the user for credentials (ask_user "login", again with "last_login_failed" after a
  /// wrong password), logs in, stores the account (set_auth_info) and gets a token. Corrects
  /// the clock first when the correction is a day old, and once more on "InvalidRequestTime".
  /// Errors: ServiceError for any other result code, OperationCanceled when the user cancels.
  void login();

  /// Gets a token for the stored session and sets "Authorization" to "Client <session>,<token>"
  /// (then on_authorized). False when the stored state has no complete account or the service
  /// answers "InvalidSession"; ServiceError for another result code.
  bool get_auth_token();

  /// Ends the log-in session that `account` names ("session" with its "authkey", and the
  /// "auth_token" obtained for it, when there is one) at the service, so that neither the session
  /// nor any token of it works any more; the account's other sessions stay. Uses the stored token,
  /// or gets a new one for the session when there is none, the stored one names another session
  /// or the service refuses it. For a wallet that is leaving the account: it never logs in and
  /// never calls set_auth_info or on_authorized; the "Authorization" header is removed
  /// afterwards. True: the session is ended, now or before (the service no longer knows it,
  /// "InvalidSession"); false: `account` holds no session and key to end. Errors: ServiceError
  /// for any other answer, and those of service_call.
  bool end_session(const JsonObject& account);

  /// Asks the service for its time and sets the process-wide clock correction (core/clock.h):
  /// offset = service UTC seconds - local UTC seconds, adjusted = the service's seconds.
  /// ServiceError when the answer is not "OK".
  void adjust_time();

  /// Shows a "ServerMessage" text (fields split at vertical tabs, split_server_message) through
  /// ask_user ("server_message", ...); the caller repeats its request once the user answered.
  void present_server_message(std::u16string_view text);

 protected:
  // Hooks, called on the owning thread.

  /// Identifies the client in log-ins. Default: the configuration's client id.
  virtual std::u16string client_id();
  /// Signs log-in digests. Default: the configuration's client secret.
  virtual std::u16string client_secret();
  /// Named in token requests. Default: "wallet".
  virtual std::u16string service_name();
  /// Puts a question of `type` (question::kLogin, question::kServerMessage, or one of the owner's
  /// own) to the user; the answer is written back into `object`. Cancel throws
  /// OperationCanceled. Default: nothing.
  virtual void ask_user(std::u16string_view type, JsonObject& object);
  /// Stores a new account ("username", "userid", "session", "authkey"), following the account
  /// rule (apply_account_rule: AccountDifferent).
  virtual void set_auth_info(const JsonObject& info) = 0;
  /// Adds the stored "username", "userid", "session", "authkey" and "auth_token" (those present)
  /// to `info`.
  virtual void get_auth_info(JsonObject& info) = 0;
  /// A token was obtained; the current "Authorization" header is the value to store as
  /// "auth_token". Default: nothing.
  virtual void on_authorized();

 private:
  /// The log-in request, over HTTPS when secure log-in asks for it.
  void send_login(JsonObject& request);
  /// The token request for session: the new "Authorization" value ("Client <session>,<token>"),
  /// or empty when the service answers "InvalidSession". Corrects the clock first when the
  /// correction is a day old, and once more on "InvalidRequestTime". Leaves "Authorization" at
  /// "Client <session>". Errors: ServiceError for any other result code.
  std::u16string request_token(const std::u16string& session, const std::u16string& authkey);

  ServiceConfig config_;
  std::u16string path_prefix_;
  bool secure_login_ = true;
  JsonObject response_;
};

}  // namespace tovr::service
