/*
 * A libcurl client for the wallet API, one per simulated wallet. Each LoadWallet reuses one easy
 * handle for every call, so the connection can be kept alive. call() sends a JSON body, times the
 * transfer, and turns transport errors and non-JSON bodies into answers with their own res_code.
 * log_in must come before take_token: log_in stores the session header and authkey, take_token
 * signs with that authkey and appends its token to the Authorization header that every later call
 * sends.
 */
#include "server/load_wallet.h"

#include <chrono>
#include <ctime>

#include "core/text.h"
#include "protocol/defaults.h"
#include "service/digest.h"

namespace tovr::server::load {

using service::JsonObject;

namespace {

// reqtime is the current time in whole seconds since the epoch, as signed decimal text.
std::u16string now_text() { return to_decimal_signed(std::time(nullptr)); }

// libcurl write callback: appends each chunk to the string set through CURLOPT_WRITEDATA.
// Returning the full size * count tells curl that every byte was taken.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

}  // namespace

LoadWallet::LoadWallet(std::string url, std::string ca, std::u16string client_secret)
    : url_(std::move(url)), ca_(std::move(ca)), secret_(std::move(client_secret)) {
  curl_ = curl_easy_init();
}

LoadWallet::~LoadWallet() { curl_easy_cleanup(curl_); }

JsonObject LoadWallet::call(const std::string& method, const std::string& path,
                            const JsonObject& params, double* ms) {
  std::string body = params.to_json(), answer;
  // Clears options left by the previous call while keeping the handle's connection cache, so
  // keep-alive still works across calls.
  curl_easy_reset(curl_);
  std::string url = url_ + path;
  curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
  // Keeps libcurl from using signals for its timeouts, which matters because many client threads
  // run at once.
  curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
  // An empty proxy string turns off any proxy taken from the environment, so requests go straight
  // to the server.
  curl_easy_setopt(curl_, CURLOPT_PROXY, "");
  curl_easy_setopt(curl_, CURLOPT_TIMEOUT, 120L);
  if (!ca_.empty()) curl_easy_setopt(curl_, CURLOPT_CAINFO, ca_.c_str());
  curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &answer);
  // An empty "Expect:" stops curl from adding Expect: 100-continue to larger POST bodies, which
  // would cost an extra round trip.
  curl_slist* headers = curl_slist_append(nullptr, "Expect:");
  if (!authorization_.empty())
    headers = curl_slist_append(headers, ("Authorization: " + authorization_).c_str());
  if (method != "GET") {
    headers = curl_slist_append(headers, "Content-Type: application/json");
    // Methods other than GET and POST, such as the DELETE of a sync, go out as a POST carrying the
    // real method in X-Http-Method-Override.
    if (method != "POST")
      headers = curl_slist_append(headers, ("X-Http-Method-Override: " + method).c_str());
    curl_easy_setopt(curl_, CURLOPT_POST, 1L);
    // POSTFIELDS does not copy the data; body is a local here and stays alive until
    // curl_easy_perform returns.
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  }
  curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers);
  // Only the transfer is timed, including connecting and the TLS handshake whenever a new
  // connection is opened.
  auto started = std::chrono::steady_clock::now();
  CURLcode rc = curl_easy_perform(curl_);
  if (ms)
    *ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
              .count();
  curl_slist_free_all(headers);
  JsonObject result;
  // A transport failure becomes res_code "Transport" with curl's message, so callers count it like
  // any other failed answer.
  if (rc != CURLE_OK) {
    result.set_text(u"res_code", u"Transport");
    result.set_text(u"res_mesg", widen(curl_easy_strerror(rc)));
    return result;
  }
  // The HTTP status is not checked; the answer rests only on the body. A body that fails to parse
  // becomes res_code "NotJson".
  try {
    result.parse_json(answer);
  } catch (const Exception&) {
    result.set_text(u"res_code", u"NotJson");
  }
  return result;
}

JsonObject LoadWallet::sign_up(const std::u16string& user, const std::u16string& password,
                               double* ms) {
  const std::u16string client(protocol::defaults::kClientId);
  JsonObject signup{
      {u"username", user}, {u"password", password}, {u"client", client}, {u"reqtime", now_text()}};
  // The sign-up digest covers reqtime, client id, user, password and the client secret, in that
  // order.
  signup.set_text(u"digest", service::request_digest(
                                 {signup.get_text(u"reqtime"), client, user, password, secret_}));
  return call("POST", "/service/wallet/signup", signup, ms);
}

JsonObject LoadWallet::log_in(const std::u16string& user, const std::u16string& password,
                              double* ms) {
  const std::u16string client(protocol::defaults::kClientId);
  JsonObject login{{u"username", user},
                   {u"password", password},
                   {u"type", u"c2"},
                   {u"client", client},
                   {u"reqtime", now_text()}};
  // The log-in digest covers only reqtime, the client id and the secret. Authorization is cleared
  // first, so the log-in carries no old session; after a failure it stays empty.
  login.set_text(u"digest", service::request_digest({login.get_text(u"reqtime"), client, secret_}));
  authorization_.clear();
  JsonObject account = call("POST", "/auth/client_login", login, ms);
  if (account.get_text(u"res_code") == u"OK") {
    authorization_ = "Client " + to_utf8(account.get_text(u"session"));
    authkey_ = account.get_text(u"authkey");
  }
  return account;
}

JsonObject LoadWallet::take_token(double* ms) {
  JsonObject token{{u"service", u"wallet"}, {u"reqtime", now_text()}};
  // Signed with the authkey from the last successful log_in, together with reqtime and the service
  // name.
  token.set_text(u"digest",
                 service::request_digest({token.get_text(u"reqtime"), u"wallet", authkey_}));
  // Removes any earlier token after the comma, so the token request carries only "Client
  // <session>". On success the header becomes "Client <session>,<token>"; on failure it stays
  // session-only.
  const std::string session = authorization_.substr(0, authorization_.find(','));
  authorization_ = session;
  JsonObject granted = call("POST", "/auth/token", token, ms);
  if (granted.get_text(u"res_code") == u"OK")
    authorization_ = session + "," + to_utf8(granted.get_text(u"token"));
  return granted;
}

}  // namespace tovr::server::load
