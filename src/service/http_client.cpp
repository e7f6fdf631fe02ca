/*
 * Runs HTTP requests on libcurl's multi interface. request stores the method, target and body,
 * then loops over run_attempt, retrying after a Basic proxy challenge and after each redirect that
 * redirect_to_follow allows. Each attempt resets the response state, configures the one easy
 * handle, attaches it and drives it in wait_for_transfer. The Transport callbacks fill in status,
 * headers, body and byte counters, and errors they catch are rethrown by the driving loop. That
 * loop polls in slices, reports progress, enforces the inactivity timeout and honours cancel.
 * busy_ and canceled_, guarded by state_mutex_, are the only state another thread touches.
 */
#include "service/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <exception>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include "core/base64.h"
#include "core/clock.h"
#include "core/text.h"
#include "core/trace.h"
#include "core/wipe.h"
#include "service/curl_errors.h"
#include "service/network_state.h"

namespace tovr::http {
namespace {

// The driving loop wakes at least this often to check cancel and the timeout and to report
// progress.
constexpr std::uint32_t kSliceMs = 250;
constexpr std::u16string_view kOverrideHeader = u"X-Http-Method-Override";
constexpr std::u16string_view kContentType = u"Content-Type";
constexpr std::u16string_view kFormType = u"application/x-www-form-urlencoded";

// If curl_global_init fails, the lambda throws and call_once leaves the flag unset, so the next
// client tries again.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
      throw InternalError(u"the HTTP library could not be initialised");
  });
}

// Only these four statuses are followed; 308 and the rest are returned to the caller as they are.
bool is_followed_redirect(std::int32_t status) {
  return status == 301 || status == 302 || status == 303 || status == 307;
}

// The length 3 is given explicitly so that NUL is searched for along with CR and LF; a plain
// literal would stop at the NUL.
bool has_line_break(std::u16string_view text) {
  return text.find_first_of(std::u16string_view(u"\r\n\0", 3)) != std::u16string_view::npos;
}

// An exception escaping a hook inside a libcurl callback is kept here and rethrown by the loop
// that drives the transfer; the C library must never see it.
std::exception_ptr current_error() {
  // Must be called inside a catch block: the bare throw re-raises the active exception. The
  // wallet's own exceptions are kept, bad_alloc becomes OutOfMemory and any other exception is
  // wrapped.
  try {
    throw;
  } catch (const Exception&) {
    return std::current_exception();
  } catch (const std::bad_alloc&) {
    return std::make_exception_ptr(OutOfMemory());
  } catch (const std::exception& e) {
    return std::make_exception_ptr(StdError(e));
  } catch (...) {
    return std::make_exception_ptr(InternalError(u"unknown exception in an HTTP callback"));
  }
}

// Turns a failing curl_easy_setopt into an exception; out of memory is reported apart from the
// other failures.
template <typename T>
void set_option(CURL* easy, CURLoption option, T value) {
  CURLcode rc = curl_easy_setopt(easy, option, value);
  if (rc == CURLE_OUT_OF_MEMORY) throw OutOfMemory();
  if (rc != CURLE_OK) throw transport_error(rc, nullptr, false);
}

}  // namespace

// The libcurl side of a client: the multi handle that drives transfers (it lives as long as the
// client, so that cancel can always wake it), one easy handle reused for every attempt (the
// multi handle keeps its connections open between requests), and the state of the attempt in
// flight that the callbacks below fill in. Everything here is touched by the owning thread only,
// except multi, which cancel wakes under the client's state mutex.
struct HttpClient::Transport {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  // True while easy is added to multi, so detach removes it once only.
  bool attached = false;
  // libcurl writes its message for a failed transfer here; begin_attempt empties it before each
  // attempt.
  char error_buffer[CURL_ERROR_SIZE] = {};

  // The header lines of the response block being read, kept until the blank line that ends it.
  std::vector<std::string> head_lines;
  bool saw_status_line = false;
  bool head_complete = false;
  bool discard_body = false;
  std::exception_ptr callback_error;
  // Tick of the last connect or transferred byte; the inactivity timeout is measured from it.
  std::uint32_t last_activity = 0;
  // Bytes read_upload_chunk has delivered so far in this attempt.
  std::uint32_t upload_offset = 0;
  // The last upload count the progress callback saw, so that only a change counts as activity.
  curl_off_t last_upload_now = 0;

  Transport() {
    multi = curl_multi_init();
    easy = curl_easy_init();
    if (!multi || !easy) {
      // release frees whichever of the two handles was created.
      release();
      throw OutOfMemory();
    }
  }
  ~Transport() { release(); }

  void release() {
    // The easy handle leaves the multi handle before either is cleaned up.
    detach();
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
    easy = nullptr;
    multi = nullptr;
  }

  void detach() {
    if (attached) curl_multi_remove_handle(multi, easy);
    attached = false;
    // The header list is freed here, so every attempt builds its own list in configure_transfer.
    if (headers) curl_slist_free_all(headers);
    headers = nullptr;
  }

  void append_header(const std::string& line) {
    // On failure curl_slist_append returns null and keeps the old list, so headers stays valid and
    // still owns it.
    curl_slist* list = curl_slist_append(headers, line.c_str());
    if (!list) throw OutOfMemory();
    headers = list;
  }

  void begin_attempt() {
    head_lines.clear();
    saw_status_line = head_complete = discard_body = false;
    callback_error = nullptr;
    error_buffer[0] = 0;
    // The inactivity clock starts with each attempt.
    last_activity = clock::tick_ms();
    upload_offset = 0;
    last_upload_now = 0;
  }

  void note_activity() { last_activity = clock::tick_ms(); }

  void rethrow_callback_error() {
    // exchange clears the stored error so it cannot be thrown twice.
    if (callback_error) std::rethrow_exception(std::exchange(callback_error, nullptr));
  }

  // --- libcurl callbacks (owning thread, inside curl_multi_perform) ---

  static int on_connected(void* self, char*, char*, int, int) {
    // Runs once the connection is made and before the request is sent; connected_ is picked up by
    // the loop's next report.
    auto* client = static_cast<HttpClient*>(self);
    client->connected_ = true;
    client->transport_->note_activity();
    return CURL_PREREQFUNC_OK;
  }

  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self) {
    auto* client = static_cast<HttpClient*>(self);
    Transport& t = *client->transport_;
    // Called with one header line at a time. The lines are collected until the blank line, then
    // parsed into the client's status and headers. Returning 0 after storing an error makes
    // libcurl abort the transfer.
    const std::size_t n = size * count;
    t.note_activity();
    try {
      std::string_view line(data, n);
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
      // Each response of a chain (100, a proxy's CONNECT answer, ...) starts a new block.
      if (line.starts_with("HTTP/")) {
        t.head_lines.clear();
        t.saw_status_line = true;
        t.head_complete = false;
      } else if (t.head_complete) {
        // Once the head is complete, lines that are not a status line are trailers of a chunked
        // body and are ignored.
        return n;  // trailers of a chunked body
      }
      if (!line.empty()) {
        t.head_lines.emplace_back(line);
        return n;
      }
      // A blank line ends the block: parse everything collected.
      ResponseHead head = parse_response_head(t.head_lines);
      t.head_lines.clear();
      client->status_ = head.status;
      client->response_headers_ = std::move(head.headers);
      client->content_length_ = head.content_length;
      // An interim 1xx leaves head_complete false, so the next status line starts the real head.
      if (client->status_ >= 100 && client->status_ < 200) return n;
      t.head_complete = true;
      // The body of an answer that will be retried (proxy authentication, a followed redirect)
      // must not reach the caller's sink, or a retried download would be corrupted.
      t.discard_body = client->status_ == 407 || client->redirect_to_follow();
      // Streaming is chosen once per final head and only for a body that reaches the caller.
      client->stream_response_ = !t.discard_body && client->stream_response();
      return n;
    } catch (...) {
      t.callback_error = current_error();
      return 0;
    }
  }

  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self) {
    auto* client = static_cast<HttpClient*>(self);
    Transport& t = *client->transport_;
    const std::size_t n = size * count;
    t.note_activity();
    // A discarded body is still accepted, so libcurl goes on to complete the transfer.
    if (t.discard_body) return n;
    try {
      if (client->stream_response_) {
        client->on_response_chunk(data, static_cast<std::uint32_t>(n));
        client->bytes_received_ += static_cast<std::uint32_t>(n);
      } else {
        client->response_body_.append(data, n);
        // When buffering, the counter is simply the buffer's size.
        client->bytes_received_ = static_cast<std::uint32_t>(client->response_body_.size());
      }
      return n;
    } catch (...) {
      t.callback_error = current_error();
      return 0;
    }
  }

  static std::size_t on_upload(char* buffer, std::size_t size, std::size_t count, void* self) {
    auto* client = static_cast<HttpClient*>(self);
    Transport& t = *client->transport_;
    // Delivers up to min(space, remaining) bytes from the hook. For example, a total of 1000 with
    // 900 sent and 16384 of space asks for 100. Returning 0 when nothing remains tells libcurl the
    // upload is complete.
    const std::size_t space = size * count;
    const std::uint32_t remaining = client->total_to_send_ - t.upload_offset;
    const auto wanted = static_cast<std::uint32_t>(std::min<std::size_t>(space, remaining));
    if (wanted == 0) return 0;
    try {
      std::uint32_t length = wanted;
      client->read_upload_chunk(buffer, t.upload_offset, length);
      // The hook must deliver between 1 and wanted bytes; anything else aborts the transfer.
      if (length == 0 || length > wanted)
        throw InternalError(u"read_upload_chunk delivered no usable bytes");
      t.upload_offset += length;
      t.note_activity();
      return length;
    } catch (...) {
      t.callback_error = current_error();
      return CURL_READFUNC_ABORT;
    }
  }

  // Only the upload count is used, to note activity and update bytes_sent_. The count is clamped
  // to the uint32 range, and returning 0 lets the transfer go on.
  static int on_transfer(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t upload_now) {
    auto* client = static_cast<HttpClient*>(self);
    Transport& t = *client->transport_;
    if (upload_now != t.last_upload_now) {
      t.last_upload_now = upload_now;
      t.note_activity();
      client->bytes_sent_ = static_cast<std::uint32_t>(
          std::min<curl_off_t>(upload_now, std::numeric_limits<std::uint32_t>::max()));
    }
    return 0;
  }
};

HttpClient::HttpClient(HttpClientOptions options)
    : user_agent_(std::move(options.user_agent)),
      method_override_(options.method_override),
      follow_redirects_(options.follow_redirects),
      timeout_seconds_(options.timeout_seconds) {
  // Certificate checks cannot be disabled: the option is refused outright.
  if (options.ignore_unknown_ca)
    throw InternalError(u"HttpClient: certificate verification cannot be turned off");
  // libcurl is initialised before any handle is made.
  global_init();
  transport_ = std::make_unique<Transport>();
}

HttpClient::~HttpClient() = default;

void HttpClient::set_user_agent(std::u16string_view user_agent) { user_agent_ = user_agent; }

void HttpClient::set_host(std::u16string_view host, std::int32_t port, Scheme scheme) {
  scheme_ = scheme;
  // Port -1 picks the scheme's default, so set_host(h, -1, Scheme::kHttps) gives port 443.
  if (port == -1) port = scheme == Scheme::kHttps ? 443 : 80;
  host_ = ascii_lower(host);
  port_ = port;
  // Headers set for the previous host are dropped.
  request_headers_.clear();
}

void HttpClient::set_header(std::u16string_view name, std::u16string_view value) {
  // A header with a line break would let its value end the line and start another header, so it is
  // refused. A later set_header with the same canonical name replaces the value.
  if (has_line_break(name) || has_line_break(value))
    throw InternalError(u"set_header: a header must not hold a line break");
  request_headers_[canonical_header_name(name)] = value;
}

void HttpClient::remove_header(std::u16string_view name) {
  auto it = request_headers_.find(name);
  if (it != request_headers_.end()) request_headers_.erase(it);
}

std::u16string HttpClient::get_response_header(std::u16string_view name,
                                               std::u16string_view default_value) const {
  auto it = response_headers_.find(name);
  return it != response_headers_.end() ? it->second : std::u16string(default_value);
}

bool HttpClient::busy() const {
  std::lock_guard lock(state_mutex_);
  return busy_;
}

void HttpClient::cancel() {
  std::lock_guard lock(state_mutex_);
  // Does nothing when no request runs or one cancel is already pending. Otherwise it only sets the
  // flag and wakes curl_multi_poll, and the owning thread throws OperationCanceled.
  if (!busy_ || canceled_) return;
  canceled_ = true;
  curl_multi_wakeup(transport_->multi);
}

bool HttpClient::get_with_params(std::u16string_view path, const service::JsonObject& parameters) {
  // The parameters become the query string, since request puts a GET body into the target.
  const std::string query = form_encode(parameters);
  return request(u"GET", path, query);
}

bool HttpClient::request(std::u16string_view method, std::u16string_view path,
                         std::string_view body) {
  {
    std::lock_guard lock(state_mutex_);
    if (busy_) throw OperationCanceled();  // one request at a time; the running one goes on
    busy_ = true;
    canceled_ = false;
  }
  try {
    if (body.size() > std::numeric_limits<std::uint32_t>::max())
      throw InternalError(u"request: body too large");
    method_ = method;
    path_ = path;
    if (method_ == u"GET") {
      // For GET the body is used as the query, and it marks a query only when non-empty.
      target_ = request_target(path, body, !body.empty());
      body_ = {};
    } else {
      target_ = request_target(path, {}, false);
      body_ = body;
      // A non-empty body gets the form content type unless the caller set one.
      if (!body.empty() && !request_headers_.contains(kContentType))
        request_headers_[std::u16string(kContentType)] = kFormType;
    }
    redirect_count_ = 0;

    // Each pass is one attempt. A 407 retries with fresh proxy credentials; a followable redirect
    // retries at the new location.
    for (;;) {
      run_attempt();
      if (status_ == 407) {
        // Only the Basic proxy scheme is supported.
        if (!get_response_header(u"Proxy-Authenticate").starts_with(u"Basic "))
          throw HttpProxyError(HttpProxyError::kUnsupportedAuthMethod);
        // The default hook throws kAuthRequired. Credentials it fills in are sent by
        // configure_transfer on the next attempt.
        get_proxy_credentials(proxy_credentials_);
        continue;
      }
      if (redirect_to_follow()) {
        // The count starts at 0, so redirects 1 to 4 are followed and the fifth throws.
        if (++redirect_count_ == 5) throw HttpTooManyRedirection();
        follow_location();
        continue;
      }
      break;
    }
  } catch (...) {
    // finish_request runs on both paths so the handle is detached and busy_ cleared.
    finish_request();
    throw;
  }
  finish_request();
  return status_ == 200;
}

void HttpClient::finish_request() {
  transport_->detach();
  body_ = {};
  std::lock_guard lock(state_mutex_);
  // busy_ is cleared last, after the transport is detached, so a new request never starts on a
  // half-finished attempt.
  busy_ = false;
}

bool HttpClient::redirect_to_follow() const {
  // Called from on_header to decide whether to discard the body, and again by request to decide
  // whether to retry.
  if (!follow_redirects_ || !is_followed_redirect(status_)) return false;
  const auto location = response_headers_.find(u"Location");
  if (location == response_headers_.end()) return false;
  // Only from HTTPS to HTTPS: over plain HTTP anybody on the way could have written the answer,
  // and a request sent on in the clear would show everything it carries.
  if (scheme_ != Scheme::kHttps) return false;
  const std::u16string& text = location->second;
  // Starts as the current server, which is the answer for a relative Location.
  Url target;
  target.scheme = scheme_;
  target.host = host_;
  target.port = port_;
  try {
    if (text.find(u"://") != std::u16string::npos)
      target = parse_url(text);
    else if (text.starts_with(u"//"))
      target = parse_url(u"https:" + text);
    // Anything else is relative: the same server.
  } catch (const HttpError&) {
    // A Location that cannot be parsed means the redirect is not followed.
    return false;  // a Location nobody can follow is the final answer
  }
  if (target.scheme != Scheme::kHttps) return false;
  const bool same_server = target.host == host_ && target.port == port_;
  // A body (a log-in's password) goes to no other server; 303 sends none.
  const bool carries_body = status_ != 303 && method_ != u"GET" && !body_.empty();
  // For example, a POST with a body that gets a 307 to another host is not followed, while the
  // same 307 on the same host is; a 303 to another host is followed, since it becomes a bodiless
  // GET.
  return same_server || !carries_body;
}

void HttpClient::follow_location() {
  char* absolute = nullptr;  // libcurl resolves a relative Location against the request's URL
  // libcurl fills CURLINFO_REDIRECT_URL even with automatic following off; the raw header is the
  // fallback.
  curl_easy_getinfo(transport_->easy, CURLINFO_REDIRECT_URL, &absolute);
  const std::u16string location =
      absolute ? from_system_utf8(absolute) : get_response_header(u"Location");
  const Url url = parse_url(location);
  on_redirect(url);
  // A 303 turns the request into a GET, and a GET carries no body.
  if (status_ == 303) method_ = u"GET";
  path_ = url.path;
  // The target is rebuilt from the new path and query.
  target_ = request_target(url.path, url.query, url.has_query);
  if (method_ == u"GET") body_ = {};
  if (url.scheme != scheme_ || url.host != host_ || url.port != port_) {
    // Credentials meant for one server never follow a redirect to another.
    if (auto it = request_headers_.find(u"Authorization"); it != request_headers_.end())
      request_headers_.erase(it);
    scheme_ = url.scheme;
    host_ = url.host;
    port_ = url.port;
  }
}

void HttpClient::forget_proxy_credentials() { wipe(proxy_credentials_); }

void HttpClient::run_attempt() {
  Transport& t = *transport_;
  t.detach();
  t.begin_attempt();
  connected_ = false;
  status_ = 0;
  // The callbacks fill all of this in, so each attempt starts empty.
  response_headers_.clear();
  response_body_.clear();
  content_length_ = 0;
  stream_response_ = false;

  verb_ = method_;
  // With override on, PUT and DELETE go out as POST, with the real method in the override header.
  // Otherwise the header is removed so a value left over from an earlier attempt is not sent.
  if (method_override_ && (method_ == u"PUT" || method_ == u"DELETE")) {
    verb_ = u"POST";
    request_headers_[std::u16string(kOverrideHeader)] = method_;
  } else {
    request_headers_.erase(std::u16string(kOverrideHeader));
  }
  total_to_send_ = static_cast<std::uint32_t>(body_.size());
  stream_upload_ = false;
  // A buffered body takes precedence; only without one may upload_size supply a streamed upload
  // and its total.
  if (body_.empty()) {
    std::uint32_t total = 0;
    stream_upload_ = upload_size(total);
    total_to_send_ = stream_upload_ ? total : 0;
  }
  bytes_sent_ = bytes_received_ = 0;

  // before_request runs before configure_transfer reads request_headers_, so header changes made
  // by the hook are sent.
  before_request();
  configure_transfer();
  on_progress(progress::kAttempt, 0, 0);

  CURLMcode mc = curl_multi_add_handle(t.multi, t.easy);
  if (mc == CURLM_OUT_OF_MEMORY) throw OutOfMemory();
  if (mc != CURLM_OK) throw WinHttpError(error_code::kInternal, {}, widen(curl_multi_strerror(mc)));
  t.attached = true;
  // Only the verb, host, port and traced_path are written, never headers or body.
  if (trace_enabled())
    trace("http: %s %s:%d%s", to_system_utf8(verb_).c_str(), to_system_utf8(host_).c_str(),
          int(port_), traced_path(path_).c_str());

  wait_for_transfer();
  t.detach();
}

void HttpClient::configure_transfer() {
  Transport& t = *transport_;
  // The URL is built from scheme, host, port and target_.
  if (!is_valid_host(host_)) throw WinHttpError(error_code::kInvalidUrl, u"invalid URL");
  const std::string url = (scheme_ == Scheme::kHttps ? "https://" : "http://") +
                          to_system_utf8(host_) + ":" + std::to_string(port_) + target_;

  CURL* e = t.easy;
  // Clears every option of the previous attempt; libcurl keeps the handle's open connections.
  curl_easy_reset(e);
  set_option(e, CURLOPT_URL, url.c_str());
  set_option(e, CURLOPT_PROTOCOLS_STR, "http,https");
  set_option(e, CURLOPT_NOSIGNAL, 1L);
  // Redirects are left to redirect_to_follow and follow_location instead of libcurl.
  set_option(e, CURLOPT_FOLLOWLOCATION, 0L);
  set_option(e, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
  // The buffer lives in Transport, so it outlives the transfer as libcurl requires.
  set_option(e, CURLOPT_ERRORBUFFER, t.error_buffer);
  const std::string agent = to_system_utf8(user_agent_);
  set_option(e, CURLOPT_USERAGENT, agent.c_str());
  // Certificates are always checked; a CA file adds to the system's store (CAPATH stays).
  set_option(e, CURLOPT_SSL_VERIFYPEER, 1L);
  set_option(e, CURLOPT_SSL_VERIFYHOST, 2L);
  const std::string ca_file = to_system_utf8(ca_file_);
  if (!ca_file.empty()) set_option(e, CURLOPT_CAINFO, ca_file.c_str());

  set_option(e, CURLOPT_PREREQFUNCTION, &Transport::on_connected);
  // Every callback gets the client as its user data and reaches the transport through transport_.
  set_option(e, CURLOPT_PREREQDATA, this);
  set_option(e, CURLOPT_HEADERFUNCTION, &Transport::on_header);
  set_option(e, CURLOPT_HEADERDATA, this);
  set_option(e, CURLOPT_WRITEFUNCTION, &Transport::on_body);
  set_option(e, CURLOPT_WRITEDATA, this);
  set_option(e, CURLOPT_NOPROGRESS, 0L);
  set_option(e, CURLOPT_XFERINFOFUNCTION, &Transport::on_transfer);
  set_option(e, CURLOPT_XFERINFODATA, this);

  if (verb_ == u"GET" && total_to_send_ == 0) {
    set_option(e, CURLOPT_HTTPGET, 1L);
  } else {
    // Any verb other than GET, or any GET that uploads, is set up as a POST. Other verbs keep
    // their name through CURLOPT_CUSTOMREQUEST; for example, PUT without override sends "PUT".
    set_option(e, CURLOPT_POST, 1L);
    if (verb_ != u"POST") {
      const std::string verb = to_system_utf8(verb_);
      set_option(e, CURLOPT_CUSTOMREQUEST, verb.c_str());
    }
    if (stream_upload_) {
      set_option(e, CURLOPT_READFUNCTION, &Transport::on_upload);
      set_option(e, CURLOPT_READDATA, this);
    } else {
      // libcurl does not copy POSTFIELDS, so body_ must stay unchanged until detach;
      // finish_request clears it only afterwards.
      set_option(e, CURLOPT_POSTFIELDS, body_.empty() ? "" : body_.data());
    }
    // An explicit size lets a body holding NUL bytes be sent whole.
    set_option(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(total_to_send_));
  }

  for (const auto& [name, value] : request_headers_)
    t.append_header(to_system_utf8(name) + (value.empty() ? ";" : ": " + to_system_utf8(value)));
  // No "Expect: 100-continue" round trip, and no content type the caller did not ask for.
  if (!request_headers_.contains(u"Expect")) t.append_header("Expect:");
  if (!request_headers_.contains(kContentType)) t.append_header("Content-Type:");
  set_option(e, CURLOPT_HTTPHEADER, t.headers);

  if (!proxy_credentials_.empty()) {
    // Everything after the first colon is the password, which may itself hold colons.
    const std::string pair = service::base64_decode(proxy_credentials_);
    const std::size_t colon = pair.find(':');
    const std::string proxy_user = pair.substr(0, colon);
    const std::string proxy_password = colon == std::string::npos ? "" : pair.substr(colon + 1);
    set_option(e, CURLOPT_PROXYAUTH, long(CURLAUTH_BASIC));
    set_option(e, CURLOPT_PROXYUSERNAME, proxy_user.c_str());
    set_option(e, CURLOPT_PROXYPASSWORD, proxy_password.c_str());
  }
}

void HttpClient::wait_for_transfer() {
  Transport& t = *transport_;
  // The phases run from waiting to connect, through sending when there is an upload, to receiving.
  // Progress is reported in this order: connected, uploading, uploaded, downloading, finished.
  enum Phase { kWaitConnect = 0, kSending = 2, kReceiving = 4 };
  int phase = kWaitConnect;
  std::uint32_t seen_sent = 0, seen_received = 0;
  std::uint32_t last_slice = clock::tick_ms();

  auto on_connect = [&] {
    set_network_state(true);
    on_progress(progress::kConnected, 0, 0);
    phase = total_to_send_ > 0 ? kSending : kReceiving;
  };
  // One report per slice, as long as the transfer runs.
  auto report = [&] {
    if (phase == kWaitConnect && connected_) on_connect();
    if (phase == kSending && bytes_sent_ > seen_sent) {
      seen_sent = bytes_sent_;
      set_network_state(true);
      on_progress(progress::kUploading, bytes_sent_, total_to_send_);
      if (bytes_sent_ >= total_to_send_) {
        on_progress(progress::kUploaded, total_to_send_, total_to_send_);
        phase = kReceiving;
      }
    }
    // Bytes received while still sending mean the upload is over, so uploaded is reported before
    // downloading.
    if (phase >= kSending && bytes_received_ > seen_received) {
      seen_received = bytes_received_;
      if (phase == kSending) {
        on_progress(progress::kUploaded, total_to_send_, total_to_send_);
        phase = kReceiving;
      }
      set_network_state(true);
      on_progress(progress::kDownloading, bytes_received_,
                  static_cast<std::uint32_t>(content_length_));
    }
  };

  CURLcode result = CURLE_OK;
  t.note_activity();  // the hooks before the send may have taken their time
  for (;;) {
    // Checked before each perform; cancel's wakeup ends the poll early, so cancel takes effect at
    // once.
    if (canceled_) throw OperationCanceled();
    int running = 0;
    CURLMcode mc = curl_multi_perform(t.multi, &running);
    // An error caught in a callback is rethrown before libcurl's own result is looked at.
    t.rethrow_callback_error();
    if (mc == CURLM_OUT_OF_MEMORY) throw OutOfMemory();
    if (mc != CURLM_OK)
      throw WinHttpError(error_code::kInternal, {}, widen(curl_multi_strerror(mc)));
    bool done = false;
    int queued = 0;
    // All queued messages are drained; only the one for this easy handle ends the loop.
    while (CURLMsg* msg = curl_multi_info_read(t.multi, &queued)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == t.easy) {
        result = msg->data.result;
        done = true;
      }
    }
    if (done) break;
    if (clock::ticks_since(last_slice) >= kSliceMs) {
      last_slice = clock::tick_ms();
      report();
    }
    // The timeout counts from the last activity, so a slow transfer that keeps moving never times
    // out. With 30 seconds, 30000 ms idle gives 30 and throws, while 29999 ms gives 29.
    if (clock::ticks_since(t.last_activity) / 1000 >= timeout_seconds_) {
      set_network_state(false);
      throw HttpTimeout();
    }
    // Waits up to one slice for socket activity or a wakeup.
    mc = curl_multi_poll(t.multi, nullptr, 0, kSliceMs, nullptr);
    if (mc != CURLM_OK)
      throw WinHttpError(error_code::kInternal, {}, widen(curl_multi_strerror(mc)));
  }

  // The order of checks is callback errors, then cancel, then libcurl's result.
  t.rethrow_callback_error();
  if (canceled_) throw OperationCanceled();
  if (result != CURLE_OK) {
    long connect_code = 0;
    curl_easy_getinfo(t.easy, CURLINFO_HTTP_CONNECTCODE, &connect_code);
    // A proxy that refuses a tunnel with 407 is answered like a plain 407.
    if (!(connect_code == 407 && status_ == 407)) {
      WinHttpError error = transport_error(result, t.error_buffer, t.saw_status_line);
      if (marks_network_down(error.error_number())) set_network_state(false);
      throw error;
    }
  }

  // A transfer that ends before any slice report still reports connected and uploaded, so each
  // attempt gives the full sequence.
  if (phase == kWaitConnect) on_connect();
  if (phase == kSending) on_progress(progress::kUploaded, total_to_send_, total_to_send_);
  on_progress(progress::kFinished, bytes_received_, bytes_received_);
}

// These hooks do nothing by default: no streaming (the body is buffered), no streamed upload and
// no redirect notice.
void HttpClient::on_progress(int, std::uint32_t, std::uint32_t) {}
void HttpClient::before_request() {}
bool HttpClient::stream_response() { return false; }
bool HttpClient::upload_size(std::uint32_t&) { return false; }
void HttpClient::on_response_chunk(const char*, std::uint32_t) {}
void HttpClient::read_upload_chunk(char*, std::uint32_t, std::uint32_t&) {}
void HttpClient::on_redirect(const Url&) {}
// By default a proxy that asks for credentials ends the request.
void HttpClient::get_proxy_credentials(std::u16string&) {
  throw HttpProxyError(HttpProxyError::kAuthRequired);
}

}  // namespace tovr::http
