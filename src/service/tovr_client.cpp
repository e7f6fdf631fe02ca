/*
 * Talks to the account service over HTTP and keeps the client logged in. service_call sends one
 * request under the configured path prefix and parses the JSON answer. authed_call repeats a call
 * until it is answered OK, with handle_service_error renewing the token, logging in again or
 * showing a server message between tries. request_token and login sign their requests with a
 * digest over a request time, and adjust_time corrects the clock first when that is due or when
 * the service rejects the time. ask_user and on_authorized have empty bodies here.
 */
#include "service/tovr_client.h"

#include "core/clock.h"
#include "core/text.h"
#include "core/trace.h"
#include "core/wipe.h"
#include "protocol/defaults.h"
#include "service/digest.h"
#include "service/server_message.h"
#include "service/url.h"

namespace tovr::service {
namespace {

constexpr std::u16string_view kJsonType = u"application/json";
// The clock is corrected before a log-in or token request once its correction is a day old.
constexpr std::uint32_t kClockAdjustLimit = 86'400;
// Ends the session the request's "Authorization" names.
constexpr std::u16string_view kEndSessionPath = u"/service/wallet/session";

void trace_result(std::u16string_view method, std::u16string_view path, const JsonObject& answer) {
  // Returning early skips the text conversions when tracing is off.
  if (!trace_enabled()) return;
  // Only the request line and the result code: parameters and answers carry secrets.
  trace("service: %s %s -> %s", to_system_utf8(method).c_str(), http::traced_path(path).c_str(),
        to_system_utf8(result_code_of(answer)).c_str());
}

}  // namespace

// The protocol never redirects: a redirect would take the request (a log-in's password, the
// account's token) wherever the answer points, so it is an error rather than followed.
TovrClient::TovrClient(ServiceConfig config, std::uint32_t timeout_seconds)
    : HttpClient(
          http::HttpClientOptions{.timeout_seconds = timeout_seconds, .follow_redirects = false}) {
  // Going through set_config makes the constructor apply host, CA file and prefix the same way a
  // later change does, and an invalid URL throws ConfigError here.
  set_config(std::move(config));
}

void TovrClient::set_config(ServiceConfig config) {
  // The URL is parsed first, so a bad URL throws before any client state changes, and the previous
  // configuration stays in force.
  const ServiceEndpoint endpoint = config.endpoint();
  set_host(endpoint.host, endpoint.port, endpoint.scheme);
  set_ca_file(config.ca_file);
  path_prefix_ = endpoint.path_prefix;
  config_ = std::move(config);
}

void TovrClient::service_call(std::u16string_view method, std::u16string_view path,
                              const JsonObject& parameters, JsonObject& answer) {
  // The parts are joined as plain strings: prefix "/base" and path "/auth/token" give
  // "/base/auth/token".
  const std::u16string full_path = path_prefix_ + std::u16string(path);
  if (method == u"GET") {
    get_with_params(full_path, parameters);
  } else {
    std::string body = parameters.to_json();
    const ScopedWipe wipe_body(body);  // a log-in's or sign-up's password
    set_header(u"Content-Type", kJsonType);
    request(method, full_path, body);
  }
  // Any 3xx status ends the call with HttpUnexpectedResponse, before the content type or body is
  // read.
  if (status() >= 300 && status() < 400) throw http::HttpUnexpectedResponse(status());
  // Exactly the media type: a parameter such as a charset means the answer is not ours.
  if (get_response_header(u"Content-Type", kJsonType) != kJsonType)
    throw ClientError(ClientError::kInvalidEncoding);
  // Non-2xx answers with a JSON body are still parsed, so callers can read their result code.
  answer.parse_json(response_body());
  // The trace shows the path without the prefix.
  trace_result(method, path, answer);
}

JsonObject& TovrClient::authed_call(std::u16string_view method, std::u16string_view path,
                                    JsonObject parameters) {
  // The loop ends only with an OK answer or an exception. After each failed answer the same call
  // is sent again, so a renewed token or a new log-in applies to the retry.
  for (;;) {
    // The answer lands in the member response_, so the returned reference stays valid until the
    // next call overwrites it.
    service_call(method, path, parameters, response_);
    if (answered_ok(status(), response_)) return response_;
    handle_service_error(response_);
  }
}

void TovrClient::handle_service_error(const JsonObject& answer) {
  const std::u16string code = result_code_of(answer);
  // A token problem first tries a new token from the stored session; only when that fails is the
  // user asked to log in.
  if (code == result_code::kInvalidToken || code == result_code::kAuthRequired) {
    if (!get_auth_token()) login();
  } else if (code == result_code::kInvalidSession) {
    // An invalid session cannot give a token, so this goes straight to log-in.
    login();
  } else if (code == result_code::kServerMessage) {
    present_server_message(answer.get_text(kResultMessageKey));
  } else {
    throw ServiceError(answer);
  }
}

bool TovrClient::get_auth_token() {
  JsonObject account;
  get_auth_info(account);
  if (!has_account(account)) return false;
  const std::u16string authorization = request_token(account.get_text(account_key::kSession),
                                                     account.get_text(account_key::kAuthkey));
  if (authorization.empty()) return false;
  // The header stays on every later request until it is removed.
  set_header(kAuthorizationHeader, authorization);
  on_authorized();
  return true;
}

std::u16string TovrClient::request_token(const std::u16string& session,
                                         const std::u16string& authkey) {
  // The old authorization is removed so that the token request carries only the session header set
  // below.
  remove_header(kAuthorizationHeader);
  bool adjusted = false;
  // Marking the clock as adjusted means that an InvalidRequestTime after a fresh correction is
  // thrown rather than retried.
  if (clock::clock_adjust_due(kClockAdjustLimit)) {
    adjust_time();
    adjusted = true;
  }

  for (;;) {
    JsonObject p;
    p.set_text(u"service", service_name());
    p.set_int(u"reqtime", static_cast<std::int32_t>(clock::adjusted_now()));
    // The digest is built from the request time and the service name as set in p, plus the
    // authkey; the authkey itself is never put in the request.
    p.set_text(u"digest",
               request_digest({p.get_text(u"reqtime"), p.get_text(u"service"), authkey}));
    set_header(kAuthorizationHeader, u"Client " + session);
    // p serves as both request and answer; each pass builds a new p with a new request time.
    service_call(u"POST", u"/auth/token", p, p);

    const std::u16string code = result_code_of(p);
    // The authorization has the form "Client <session>,<token>"; end_session checks stored values
    // against the same prefix.
    if (code == result_code::kOk) return u"Client " + session + u"," + p.get_text(u"token", false);
    // An empty result means the session is gone; get_auth_token then returns false.
    if (code == result_code::kInvalidSession) return {};
    if (code == result_code::kInvalidRequestTime && !adjusted) {
      adjust_time();
      adjusted = true;
      continue;
    }
    if (code == result_code::kServerMessage) {
      present_server_message(p.get_text(kResultMessageKey));
      continue;
    }
    throw ServiceError(p);
  }
}

bool TovrClient::end_session(const JsonObject& account) {
  std::u16string session = account.get_text(account_key::kSession);
  std::u16string authkey = account.get_text(account_key::kAuthkey);
  const ScopedWipe wipe_session(session), wipe_authkey(authkey);
  // Without both parts no token can be requested, so nothing is sent, and false reports that no
  // session was ended.
  if (session.empty() || authkey.empty()) return false;
  // Whatever happens, this client is left without the ended session's credentials.
  struct DropAuthorization {
    TovrClient& client;
    // The destructor runs on every return and on every exception.
    ~DropAuthorization() { client.remove_header(kAuthorizationHeader); }
  } drop{*this};

  std::u16string authorization = account.get_text(account_key::kAuthToken);
  const ScopedWipe wipe_authorization(authorization);
  // A value stored for another session never goes out: it would end that session instead.
  if (!authorization.starts_with(u"Client " + session + u",")) authorization.clear();
  bool fresh_token = false;
  for (;;) {
    if (authorization.empty()) {
      authorization = request_token(session, authkey);
      if (authorization.empty()) return true;  // the service no longer knows the session
      fresh_token = true;
    }
    set_header(kAuthorizationHeader, authorization);
    JsonObject answer;
    service_call(u"DELETE", kEndSessionPath, JsonObject(), answer);
    const std::u16string code = result_code_of(answer);
    // InvalidSession counts as success, since the session has already ended.
    if (status() == 200 && (code == result_code::kOk || code == result_code::kInvalidSession))
      return true;
    // An expired stored token: one more try with a new one.
    if (status() == 200 && !fresh_token &&
        (code == result_code::kInvalidToken || code == result_code::kAuthRequired)) {
      // Clearing makes the next pass request a token; fresh_token then rules out a second retry,
      // so a new token that is also refused throws.
      authorization.clear();
      continue;
    }
    throw ServiceError(answer);
  }
}

void TovrClient::login() {
  JsonObject account;
  get_auth_info(account);
  JsonObject question;
  const ScopedWipe wipe_question(question);  // the entered password
  question.set_text(question::kUsername, account.get_text(account_key::kUsername));
  // The user name comes from the stored account; the password starts empty for the question to
  // fill.
  question.set_text(question::kPassword, u"");
  ask_user(question::kLogin, question);

  // The header is removed before the time request too, so neither that request nor the log-in
  // carries an old authorization.
  remove_header(kAuthorizationHeader);
  bool adjusted = false;
  if (clock::clock_adjust_due(kClockAdjustLimit)) {
    adjust_time();
    adjusted = true;
  }

  JsonObject r;
  const ScopedWipe wipe_request(r);
  for (;;) {
    // send_login writes the answer into r, so r is wiped before each pass and no fields from a
    // previous answer reach the retry.
    r.wipe();
    r.set_text(account_key::kUsername, question.get_text(question::kUsername, false));
    r.set_text(question::kPassword, question.get_text(question::kPassword, false));
    r.set_text(u"type", u"c2");
    r.set_text(u"client", client_id());
    r.set_int(u"reqtime", static_cast<std::int32_t>(clock::adjusted_now()));
    // The digest covers the client secret, which is never sent itself.
    r.set_text(u"digest",
               request_digest({r.get_text(u"reqtime"), r.get_text(u"client"), client_secret()}));
    remove_header(kAuthorizationHeader);
    send_login(r);

    const std::u16string code = result_code_of(r);
    if (code == result_code::kOk) break;
    if (code == result_code::kInvalidUserAuth) {
      // The flag stays set for every later question in this log-in.
      question.set_bool(question::kLastLoginFailed, true);
      ask_user(question::kLogin, question);
      continue;
    }
    if (code == result_code::kInvalidRequestTime && !adjusted) {
      adjust_time();
      adjusted = true;
      continue;
    }
    if (code == result_code::kServerMessage) {
      present_server_message(r.get_text(kResultMessageKey));
      continue;
    }
    throw ServiceError(r);
  }

  // r now holds the OK answer; its account fields are stored, and get_auth_token reads them back
  // through get_auth_info.
  copy_account_fields(r, account);
  set_auth_info(account);
  get_auth_token();  // a session that cannot give a token shows at the next call
}

void TovrClient::send_login(JsonObject& request) {
  // The log-in moves to HTTPS only when secure_login_ is set and the endpoint is plain HTTP to a
  // host that is not a loopback address.
  const bool switch_to_https =
      secure_login_ && scheme() == http::Scheme::kHttp && !is_loopback_host(host());
  if (!switch_to_https) {
    service_call(u"POST", u"/auth/client_login", request, request);
    return;
  }
  // The password travels in this request's body: never over plain HTTP to another machine.
  const std::u16string plain_host = host();
  const std::int32_t plain_port = port();
  set_host(plain_host, -1, http::Scheme::kHttps);
  try {
    service_call(u"POST", u"/auth/client_login", request, request);
  } catch (...) {
    set_host(plain_host, plain_port, http::Scheme::kHttp);
    throw;
  }
  set_host(plain_host, plain_port, http::Scheme::kHttp);
}

void TovrClient::adjust_time() {
  JsonObject answer;
  service_call(u"GET", u"/time/utc_now", JsonObject(), answer);
  if (result_code_of(answer) != result_code::kOk) throw ServiceError(answer);
  // The service time is taken as unsigned seconds and compared with the local UTC seconds.
  const auto service_now = static_cast<std::uint32_t>(answer.get_int(u"utc_now", false));
  const std::int64_t local_now = clock::utc_seconds();
  // The correction is service minus local: a service time of 1000 against a local time of 990
  // gives +10, stored with the service time.
  clock::set_correction(
      {static_cast<std::int32_t>(static_cast<std::int64_t>(service_now) - local_now), service_now});
}

void TovrClient::present_server_message(std::u16string_view text) {
  JsonObject message = split_server_message(text);
  // The split object goes to the user question; read_server_message can turn it back.
  ask_user(question::kServerMessage, message);
}

std::u16string TovrClient::client_id() { return config_.client_id; }
std::u16string TovrClient::client_secret() { return config_.client_secret; }
std::u16string TovrClient::service_name() {
  return std::u16string(protocol::defaults::kServiceName);
}
// With this empty body nothing is answered, so login sends the stored user name with an empty
// password.
void TovrClient::ask_user(std::u16string_view, JsonObject&) {}
void TovrClient::on_authorized() {}

}  // namespace tovr::service
