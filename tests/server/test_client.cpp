/*
 * Drives HTTP requests to the service under test through libcurl's easy interface, using a fresh
 * handle per request. Each Reply collects the body, two headers, the status and the body parsed as
 * JSON. call() builds the wallet envelope and hands it to raw(), which performs the transfer. The
 * log-in, sign-up and token helpers post straight through raw() with SHA-1 digests over request
 * fields. get_token stores the resulting Authorization on the client, so signed_in_client runs
 * sign-up or log-in first. curl_global_init runs once per process, from the first TestClient
 * constructed.
 */
#include "server/test_client.h"

#include <curl/curl.h>

#include <ctime>
#include <mutex>
#include <stdexcept>

#include "core/text.h"
#include "protocol/defaults.h"
#include "wallet/crypto.h"

namespace tovr::test {

namespace {

// libcurl write callback: appends each chunk to the std::string given as WRITEDATA; returning the
// full byte count tells libcurl the chunk was consumed, and any other value would abort the
// transfer.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// Header callback, called once per header line; the status line and the blank line that ends the
// headers have no colon and are skipped.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* reply = static_cast<Reply*>(user);
  std::string line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  std::size_t colon = line.find(':');
  if (colon != std::string::npos) {
    std::string name = line.substr(0, colon);
    // Header names are case-insensitive in HTTP, so lowering them lets "Content-Type" and
    // "content-type" both match below.
    for (char& c : name) c = ascii_lower(c);
    std::string value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    // A repeated header overwrites the earlier value, so the last one wins.
    if (name == "content-type") reply->content_type = value;
    if (name == "content-length") reply->content_length = value;
  }
  return size * count;
}

// Builds "?k1=v1&k2=v2" in entries() order, percent-escaping every key and value; an empty object
// gives an empty string, leaving the path unchanged.
std::string query_of(const service::JsonObject& params) {
  std::string query;
  for (const auto& [key, value] : params.entries()) {
    std::string k = to_utf8(key), v = to_utf8(value);
    char* ek = curl_easy_escape(nullptr, k.data(), static_cast<int>(k.size()));
    char* ev = curl_easy_escape(nullptr, v.data(), static_cast<int>(v.size()));
    query += (query.empty() ? "?" : "&") + std::string(ek) + "=" + ev;
    curl_free(ek);
    curl_free(ev);
  }
  return query;
}

std::u16string u16(const std::string& s) { return from_system_utf8(s); }

}  // namespace

// The field is read as UTF-16 text and converted to system UTF-8 for comparisons and string
// building in tests.
std::string Reply::text(std::u16string_view key) const {
  return to_system_utf8(json.get_text(key));
}

TestClient::TestClient(std::string base_url, std::string ca_file)
    : base_url_(std::move(base_url)), ca_file_(std::move(ca_file)) {
  // curl_global_init must run before any other libcurl use and is not thread-safe, so call_once
  // makes every client share one initialisation.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Reply TestClient::call(const std::string& method, const std::string& path,
                       const service::JsonObject& params) const {
  // Authorization is attached only once set_authorization has given it a value. A GET carries its
  // parameters in the URL. Any other method goes out as a POST with a JSON body. For example,
  // call("DELETE", "/x", p) sends POST /x with p.to_json() and "X-Http-Method-Override: DELETE".
  std::vector<std::string> headers;
  if (!authorization_.empty()) headers.push_back("Authorization: " + authorization_);
  if (method == "GET") return raw("GET", path + query_of(params), {}, headers);
  headers.push_back("Content-Type: application/json");
  if (method != "POST") headers.push_back("X-Http-Method-Override: " + method);
  return raw("POST", path, params.to_json(), headers);
}

Reply TestClient::raw(const std::string& method, const std::string& path, const std::string& body,
                      const std::vector<std::string>& headers) const {
  // status stays 0 when the transfer fails; error then holds libcurl's text.
  Reply reply;
  CURL* e = curl_easy_init();
  if (!e) throw std::runtime_error("curl_easy_init failed");
  std::string url = base_url_ + path;
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  // Keeps libcurl from using signals for timeouts, which matters when tests run on several
  // threads.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  // An empty proxy string turns off any proxy taken from the environment, so requests go straight
  // to the local service.
  curl_easy_setopt(e, CURLOPT_PROXY, "");
  curl_easy_setopt(e, CURLOPT_TIMEOUT, 120L);
  if (!ca_file_.empty()) {
    curl_easy_setopt(e, CURLOPT_CAINFO, ca_file_.c_str());
    // With a CA file given, the CA directory is cleared so only that file's certificates are
    // trusted.
    curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
  }
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &reply);
  if (method == "GET") {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    // POSTFIELDS points at body without copying it; body is a caller's reference that lives until
    // perform returns.
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    // Unlike call(), raw() with a method such as "PUT" really sends that verb, keeping the POST
    // body.
    if (method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  // An empty "Expect:" header stops libcurl adding "Expect: 100-continue" to POSTs and waiting for
  // the server's go-ahead.
  curl_slist* list = curl_slist_append(nullptr, "Expect:");
  for (const std::string& h : headers) list = curl_slist_append(list, h.c_str());
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, list);
  CURLcode rc = curl_easy_perform(e);
  if (rc == CURLE_OK) {
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &reply.status);
  } else {
    reply.error = curl_easy_strerror(rc);
  }
  // The header list must outlive curl_easy_perform, so it is freed only afterwards.
  curl_slist_free_all(list);
  curl_easy_cleanup(e);
  // The body is parsed even after a transport failure or an HTTP error. A body that is not JSON
  // leaves json empty instead of throwing, so code() then reads a missing res_code.
  try {
    reply.json.parse_json(reply.body);
  } catch (const service::ClientError&) {
    reply.json.clear();
  }
  return reply;
}

std::string now_text(long long offset_seconds) {
  // Current Unix seconds plus the offset, as decimal text; an offset of -600 gives a time ten
  // minutes back, for testing stale request times.
  return std::to_string(static_cast<long long>(std::time(nullptr)) + offset_seconds);
}

std::string wallet_digest(std::initializer_list<std::u16string_view> texts) {
  wallet::Hash hash(wallet::Hash::Mode::Sha1);
  // Texts are hashed in the given order as one concatenated UTF-8 stream, so {"a","bc"} and
  // {"abc"} give the same digest.
  for (std::u16string_view t : texts) hash.update(to_utf8(t));
  return wallet::Hash::hex(hash.final());
}

namespace {
// Takes the reply by value, reads the four fields from it, then moves it into the Login.
Login login_from(Reply reply) {
  Login l;
  l.username = reply.text(u"username");
  l.userid = reply.text(u"userid");
  l.session = reply.text(u"session");
  l.authkey = reply.text(u"authkey");
  l.reply = std::move(reply);
  return l;
}
std::u16string or_default(const std::string& value, std::u16string_view fallback) {
  return value.empty() ? std::u16string(fallback) : u16(value);
}
}  // namespace

Login log_in(const TestClient& client, const std::string& username, const std::string& password,
             const std::string& reqtime, const std::string& client_id,
             const std::string& client_secret) {
  // Empty arguments fall back to the protocol defaults, so tests can pass a wrong id or secret to
  // provoke refusals.
  std::u16string id = or_default(client_id, protocol::defaults::kClientId);
  std::u16string secret = or_default(client_secret, protocol::defaults::kClientSecret);
  service::JsonObject r{{u"username", u16(username)},
                        {u"password", u16(password)},
                        {u"type", u"c2"},
                        {u"client", id},
                        {u"reqtime", u16(reqtime)}};
  // The digest is SHA-1 over reqtime, client id and secret; only the digest is sent, never the
  // secret.
  r.set_text(u"digest", u16(wallet_digest({u16(reqtime), id, secret})));
  return login_from(
      client.raw("POST", "/auth/client_login", r.to_json(), {"Content-Type: application/json"}));
}

Login sign_up(const TestClient& client, const std::string& username, const std::string& password,
              const std::string& client_secret) {
  // Sign-up always uses the default client id; only the secret can be overridden.
  std::u16string id(protocol::defaults::kClientId);
  std::u16string secret = or_default(client_secret, protocol::defaults::kClientSecret);
  std::string reqtime = now_text();
  service::JsonObject r{{u"username", u16(username)},
                        {u"password", u16(password)},
                        {u"client", id},
                        {u"reqtime", u16(reqtime)}};
  // Here the digest also covers username and password, in the order reqtime, id, username,
  // password, secret.
  r.set_text(u"digest",
             u16(wallet_digest({u16(reqtime), id, u16(username), u16(password), secret})));
  return login_from(client.raw("POST", "/service/wallet/signup", r.to_json(),
                               {"Content-Type: application/json"}));
}

Reply get_token(TestClient& client, const Login& login, const std::string& service,
                const std::string& reqtime) {
  service::JsonObject p{{u"service", u16(service)}, {u"reqtime", u16(reqtime)}};
  // The token digest chains reqtime, service name and the authkey from log-in.
  p.set_text(u"digest", u16(wallet_digest({u16(reqtime), u16(service), u16(login.authkey)})));
  Reply reply =
      client.raw("POST", "/auth/token", p.to_json(),
                 {"Content-Type: application/json", "Authorization: Client " + login.session});
  // The client's Authorization changes only on an "OK" answer; on any other code it keeps its
  // previous value.
  if (reply.code() == u"OK")
    client.set_authorization("Client " + login.session + "," + reply.text(u"token"));
  return reply;
}

TestClient signed_in_client(const std::string& base_url, const std::string& ca_file,
                            const std::string& username, Login* login) {
  TestClient client(base_url, ca_file);
  Login l = sign_up(client, username, "password1");
  // When sign-up reports that the account exists, it logs in with the same fixed password, so a
  // username can be reused across runs.
  if (l.reply.code() == u"AccountExists") l = log_in(client, username, "password1");
  if (l.reply.code() != u"OK")
    throw std::runtime_error("cannot sign in " + username + ": " + l.reply.body);
  Reply t = get_token(client, l);
  if (t.code() != u"OK") throw std::runtime_error("no token for " + username + ": " + t.body);
  // The login out-parameter is optional; a null pointer skips the copy.
  if (login) *login = l;
  return client;
}

}  // namespace tovr::test
