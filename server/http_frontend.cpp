#include "server/http_frontend.h"

#include <httplib.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cstdio>

#include "core/text.h"

namespace tovr::server {

namespace {

constexpr time_t kKeepAliveSeconds = 5;  // an idle keep-alive connection holds a thread this long
constexpr std::size_t kKeepAliveRequests = 100;
constexpr time_t kReadTimeoutSeconds = 20;
constexpr std::size_t kFileChunk = 64 * 1024;

Request to_request(const httplib::Request& in, bool secure) {
  Request r;
  r.method = in.method;
  r.path = in.path;
  r.body = in.body;
  r.remote_address = in.remote_addr;
  r.secure = secure;
  for (const auto& [name, value] : in.headers) {
    std::string lower;
    for (char c : name) lower.push_back(ascii_lower(c));
    if (lower == "remote_addr" || lower == "remote_port" || lower == "local_addr" ||
        lower == "local_port")
      continue;                       // the library's pseudo-headers
    r.headers.emplace(lower, value);  // the first of repeated headers wins
  }
  return r;
}

/// True when every coding a Content-Encoding header lists is "identity" (or it lists none).
bool identity_coding(const httplib::Request& in) {
  std::size_t count = in.get_header_value_count("Content-Encoding");
  for (std::size_t i = 0; i < count; ++i) {
    std::string value = in.get_header_value("Content-Encoding", i);
    std::size_t start = 0;
    while (start <= value.size()) {
      std::size_t comma = std::min(value.find(',', start), value.size());
      std::string coding;
      for (std::size_t k = start; k < comma; ++k)
        if (value[k] != ' ' && value[k] != '\t') coding.push_back(ascii_lower(value[k]));
      if (!coding.empty() && coding != "identity") return false;
      start = comma + 1;
    }
  }
  return true;
}

void send_json(httplib::Response& out, const std::string& body) {
  out.status = 200;
  out.set_header("Cache-Control", "no-store");
  out.set_content(body, "application/json");
}

/// Sends the answer and then ends the connection. The library keeps a connection open whatever
/// the answer says; only a failed write ends it, so the body writer fails once the whole answer
/// is out.
void send_closing_json(httplib::Response& out, const std::string& body) {
  out.status = 200;
  out.set_header("Cache-Control", "no-store");
  out.set_header("Connection", "close");
  auto text = std::make_shared<const std::string>(body);
  out.set_content_provider(text->size(), "application/json",
                           [text](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                             sink.write(text->data() + offset,
                                        std::min(length, text->size() - offset));
                             return false;
                           });
}

void send_file(httplib::Response& out, const Response& r) {
  out.status = 200;
  auto file = std::shared_ptr<std::FILE>(std::fopen(r.file_path.c_str(), "rb"), [](std::FILE* f) {
    if (f) std::fclose(f);
  });
  if (!file) {
    send_json(out, Service::refused(404).body);
    return;
  }
  out.set_content_provider(
      static_cast<std::size_t>(r.file_size), r.content_type,
      [file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        std::vector<char> buffer(std::min(length, kFileChunk));
        if (std::fseek(file.get(), static_cast<long>(offset), SEEK_SET) != 0) return false;
        std::size_t n = std::fread(buffer.data(), 1, buffer.size(), file.get());
        if (n == 0) return false;  // the file shrank: end the connection, never send junk
        return sink.write(buffer.data(), n);
      });
}

}  // namespace

HttpFrontend::HttpFrontend(Service& service, const Settings& settings)
    : service_(service), settings_(settings), secure_(!settings.cert.empty()) {
  if (secure_) {
    auto tls = std::make_unique<httplib::SSLServer>(settings.cert.c_str(), settings.key.c_str());
    if (!tls->is_valid())
      throw SettingsError("cannot use the certificate " + settings.cert + " with the key " +
                          settings.key);
    SSL_CTX_set_min_proto_version(tls->ssl_context(), TLS1_2_VERSION);
    server_ = std::move(tls);
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  const int threads = settings.threads;
  server_->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  server_->set_tcp_nodelay(true);  // answers are small: do not let them wait for delayed ACKs
  server_->set_keep_alive_timeout(kKeepAliveSeconds);
  server_->set_keep_alive_max_count(kKeepAliveRequests);
  server_->set_read_timeout(kReadTimeoutSeconds, 0);
  server_->set_payload_max_length(settings.max_body);
  // The library checks the body limit against Content-Length only: a chunked body is read whole
  // before any limit applies, and a compressed one is inflated beyond it. Clients send neither,
  // so such requests are refused here, before the library reads their body; the connection
  // closes, since the unread body would otherwise be taken for the next request.
  server_->set_pre_routing_handler([](const httplib::Request& in, httplib::Response& out) {
    if (!in.has_header("Transfer-Encoding") && identity_coding(in))
      return httplib::Server::HandlerResponse::Unhandled;
    send_closing_json(out, Service::refused(400).body);
    return httplib::Server::HandlerResponse::Handled;
  });

  auto handler = [this](const httplib::Request& in, httplib::Response& out) {
    Response r = service_.handle(to_request(in, secure_));
    if (r.file_path.empty())
      send_json(out, r.body);
    else
      send_file(out, r);
  };
  server_->Get(".*", handler);
  server_->Post(".*", handler);
  server_->Put(".*", handler);
  server_->Delete(".*", handler);
  // The library answers malformed, oversize and unroutable requests itself with an error status;
  // the wallet expects status 200 and a JSON error instead.
  server_->set_error_handler([](const httplib::Request&, httplib::Response& out) {
    int status = out.status;
    send_json(out, Service::refused(status).body);
  });
  server_->set_exception_handler(
      [](const httplib::Request&, httplib::Response& out, std::exception_ptr) {
        send_json(out, Service::refused(500).body);
      });
}

HttpFrontend::~HttpFrontend() = default;

std::string HttpFrontend::bind() {
  ListenAddress address = parse_listen(settings_.listen);
  int port = address.port;
  if (port == 0) {
    port = server_->bind_to_any_port(address.host);
    if (port < 0) throw SettingsError("cannot listen on " + settings_.listen);
  } else if (!server_->bind_to_port(address.host, port)) {
    throw SettingsError("cannot listen on " + settings_.listen);
  }
  std::string host =
      address.host.find(':') != std::string::npos ? "[" + address.host + "]" : address.host;
  return std::string(secure_ ? "https://" : "http://") + host + ":" + std::to_string(port);
}

bool HttpFrontend::run() { return server_->listen_after_bind(); }

void HttpFrontend::stop() { server_->stop(); }

}  // namespace tovr::server
