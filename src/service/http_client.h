#pragma once
// The one HTTP/1.1 client of the system. Each worker thread owns one (through its service
// client) and calls it from that thread only; the calls block. The transfer is driven on the
// calling thread in slices of at most 250 ms, which bound the latency of progress reports, of
// the client's own inactivity time-out and of a cancel request from another thread.
//
// On top of plain requests it provides the method override for PUT and DELETE, form-encoded
// bodies by default, redirects with a limit, Basic proxy authentication with credentials from an
// overridable hook, and streamed request and response bodies. TLS certificates are always
// verified against the system's store, plus an optional CA file for a self-hosted service. The
// proxy comes from the standard environment variables (http_proxy, https_proxy, no_proxy).
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/json.h"
#include "service/http_errors.h"
#include "service/http_headers.h"
#include "service/url.h"

namespace tovr::http {

/// Kinds of on_progress reports and their arguments (a, b).
namespace progress {
inline constexpr int kAttempt = 0;      // (0, 0): an attempt is about to be sent
inline constexpr int kConnected = 1;    // (0, 0): connected to the server
inline constexpr int kUploading = 2;    // (bytes sent, total to send)
inline constexpr int kUploaded = 3;     // (total, total)
inline constexpr int kDownloading = 4;  // (bytes received, content length or 0)
inline constexpr int kFinished = 5;     // (bytes received, bytes received)
}  // namespace progress

/// How a client behaves, fixed when it is made.
struct HttpClientOptions {
  std::u16string user_agent = u"Tovrin";
  /// The inactivity limit in seconds: a request that moves no byte for that long fails with
  /// HttpTimeout.
  std::uint32_t timeout_seconds = 90;
  /// PUT and DELETE go out as POST with the header "X-Http-Method-Override".
  bool method_override = true;
  /// Exists for the callers' sake and must stay false: certificates are always verified (true
  /// throws InternalError).
  bool ignore_unknown_ca = false;
  /// 301, 302, 303 and 307 are followed by the client itself, but only from HTTPS to HTTPS and,
  /// when the request has a body, only on the same server (Authorization never goes to another);
  /// otherwise they are final answers.
  bool follow_redirects = true;
};

class HttpClient {
 public:
  explicit HttpClient(HttpClientOptions options = {});
  virtual ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // --- Configuration (owning thread, between requests) ---

  void set_user_agent(std::u16string_view user_agent);
  const std::u16string& user_agent() const { return user_agent_; }

  /// Port -1 means 443 for HTTPS and 80 for HTTP; the host is stored in lower case. Clears the
  /// request headers.
  void set_host(std::u16string_view host, std::int32_t port, Scheme scheme);
  const std::u16string& host() const { return host_; }
  std::int32_t port() const { return port_; }
  Scheme scheme() const { return scheme_; }

  /// A PEM file of further trusted certificate authorities (a self-hosted service); empty
  /// means the system's store alone.
  void set_ca_file(std::u16string path) { ca_file_ = std::move(path); }
  const std::u16string& ca_file() const { return ca_file_; }

  /// Request headers are sent with every request until removed. set_header stores under the
  /// canonical name; a name or value holding CR, LF or NUL throws InternalError (it would
  /// change the request). remove_header removes that exact key.
  void set_header(std::u16string_view name, std::u16string_view value);
  void remove_header(std::u16string_view name);
  const HeaderMap& request_headers() const { return request_headers_; }

  /// Base64 of "user:password" (UTF-8) for a proxy that asks for Basic authentication; empty
  /// when none.
  void set_proxy_credentials(std::u16string credentials) {
    proxy_credentials_ = std::move(credentials);
  }
  const std::u16string& proxy_credentials() const { return proxy_credentials_; }
  /// Overwrites and drops the proxy credentials (get_proxy_credentials supplies them again when a
  /// proxy next asks).
  void forget_proxy_credentials();

  std::uint32_t timeout_seconds() const { return timeout_seconds_; }
  bool method_override() const { return method_override_; }
  bool follow_redirects() const { return follow_redirects_; }

  // --- Requests (owning thread) ---

  /// Sends method and path (plain text, percent-encoded here) to the current host. For GET a
  /// non-empty body is the (already form-encoded) query and no body is sent; for other methods
  /// the body is sent as given, with "Content-Type: application/x-www-form-urlencoded" set
  /// first when no Content-Type header is. The body is borrowed for the call. Returns true when
  /// the final status is 200; the status, headers and body of the last response stay readable
  /// until the next request.
  /// Errors: WinHttpError (transport), HttpTimeout, HttpTooManyRedirection, HttpProxyError, what
  /// a hook throws, OperationCanceled after cancel or when this client is already in a request
  /// (the running request is left alone).
  bool request(std::u16string_view method, std::u16string_view path, std::string_view body = {});
  /// request("GET", path, form encoding of the parameters).
  bool get_with_params(std::u16string_view path, const service::JsonObject& parameters);

  /// Any thread: makes the request in progress end in OperationCanceled (within one slice).
  /// No effect when no request is in progress.
  void cancel();
  /// Any thread.
  bool busy() const;

  // --- The current or last request ---

  const std::u16string& method() const { return method_; }
  const std::u16string& verb() const { return verb_; }
  const std::u16string& path() const { return path_; }
  const std::string& target() const { return target_; }
  std::int32_t redirect_count() const { return redirect_count_; }
  std::int32_t status() const { return status_; }
  const HeaderMap& response_headers() const { return response_headers_; }
  /// The value stored under that exact key, or the default.
  std::u16string get_response_header(std::u16string_view name,
                                     std::u16string_view default_value = {}) const;
  /// Empty when the response was streamed to on_response_chunk.
  const std::string& response_body() const { return response_body_; }
  std::int32_t content_length() const { return content_length_; }
  std::uint32_t bytes_sent() const { return bytes_sent_; }
  std::uint32_t bytes_received() const { return bytes_received_; }
  std::uint32_t total_to_send() const { return total_to_send_; }

 protected:
  // Hooks, all called on the owning thread during request. What they throw ends the request.

  /// A progress report (kinds in the progress namespace above).
  virtual void on_progress(int kind, std::uint32_t a, std::uint32_t b);
  /// Before each attempt is sent.
  virtual void before_request();
  /// Once the final response's headers are in: true delivers its body to on_response_chunk
  /// instead of storing it.
  virtual bool stream_response();
  /// For a request without body: true (and the total) takes the body from read_upload_chunk.
  virtual bool upload_size(std::uint32_t& total);
  virtual void on_response_chunk(const char* data, std::uint32_t length);
  /// Fills buffer with up to length bytes of the upload starting at offset and sets length to
  /// the count written (at least 1).
  virtual void read_upload_chunk(char* buffer, std::uint32_t offset, std::uint32_t& length);
  /// A redirect is about to be followed to url.
  virtual void on_redirect(const Url& url);
  /// A proxy asked for Basic authentication: set credentials (base64 of "user:password") and
  /// return to retry. Default: throw HttpProxyError "AuthRequired".
  virtual void get_proxy_credentials(std::u16string& credentials);

 private:
  struct Transport;
  friend struct Transport;

  void run_attempt();
  /// Sets up the easy handle for the attempt: URL, method, body, headers, TLS, proxy login.
  void configure_transfer();
  void wait_for_transfer();
  /// True when the answer is a redirect this client follows: following on, 301, 302, 303 or 307
  /// with a Location, from HTTPS to HTTPS, and to another server only without a request body.
  bool redirect_to_follow() const;
  void follow_location();
  void finish_request();

  std::u16string user_agent_;
  std::u16string host_;
  std::int32_t port_ = 80;
  Scheme scheme_ = Scheme::kHttp;
  std::u16string method_;
  std::u16string verb_;
  std::u16string path_;
  std::string target_;
  HeaderMap request_headers_;
  std::string_view body_;
  bool method_override_;
  bool follow_redirects_;
  std::uint32_t timeout_seconds_;
  std::u16string ca_file_;
  std::u16string proxy_credentials_;

  std::int32_t status_ = 0;
  HeaderMap response_headers_;
  std::string response_body_;
  std::int32_t content_length_ = 0;

  mutable std::mutex state_mutex_;  // guards busy_ and the set-once check of canceled_
  bool busy_ = false;
  std::atomic<bool> canceled_{false};

  bool stream_response_ = false;
  bool stream_upload_ = false;
  bool connected_ = false;
  std::uint32_t bytes_sent_ = 0;
  std::uint32_t bytes_received_ = 0;
  std::uint32_t total_to_send_ = 0;
  std::int32_t redirect_count_ = 0;

  std::unique_ptr<Transport> transport_;
};

}  // namespace tovr::http
