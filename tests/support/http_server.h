#pragma once
// Loopback servers for network tests: a cpp-httplib server (plain or TLS) and a raw TCP
// responder for answers no HTTP library would send. Both listen on 127.0.0.1 on a free port and
// stop (joining their threads) when destroyed.
#include <httplib.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "support/event.h"

namespace tovr::test {

class HttpServer {
 public:
  /// Plain HTTP.
  HttpServer();
  /// HTTPS with a PEM certificate chain and key.
  HttpServer(const std::string& cert_file, const std::string& key_file);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  /// Register routes here before start().
  httplib::Server& routes() { return *server_; }
  /// Binds to a free loopback port and serves on a thread; returns once it accepts requests.
  void start();
  /// Set when the server is being destroyed: handlers that hold a request wait on it.
  const Event& stopping() const { return stopping_; }
  int port() const { return port_; }

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  Event stopping_;
  int port_ = 0;
};

/// One accepted connection of a RawServer.
class RawConnection {
 public:
  explicit RawConnection(int fd) : fd_(fd) {}
  /// The request head up to the empty line, plus a body of Content-Length bytes; empty when
  /// the peer closed first.
  std::string read_request();
  void send(std::string_view bytes);

 private:
  int fd_;
  std::string buffered_;
};

/// Accepts connections one after the other and hands each to the handler on the server's
/// thread; the connection is closed when the handler returns.
class RawServer {
 public:
  using Handler = std::function<void(RawConnection&, const Event& stopping)>;
  explicit RawServer(Handler handler);
  ~RawServer();
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;
  int port() const { return port_; }

 private:
  void serve();

  Handler handler_;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = 0;
  Event stopping_;
  std::thread thread_;
};

/// A loopback port on which nothing listens (bound, then released).
int unused_port();

}  // namespace tovr::test
