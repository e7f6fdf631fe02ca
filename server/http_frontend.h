#pragma once
// The HTTP(S) listener in front of the Service, on cpp-httplib: TLS from PEM files, a thread pool
// sized for the relay's long waits, body limits, and every refusal of the library turned into the
// service's JSON error answer.
#include <memory>
#include <string>

#include "server/service.h"
#include "server/settings.h"

namespace httplib {
class Server;
}

namespace tovr::server {

class HttpFrontend {
 public:
  /// Sets up the listener (loads the certificate and key when given). Throws SettingsError when
  /// they cannot be used. The service and settings must outlive the frontend.
  HttpFrontend(Service& service, const Settings& settings);
  ~HttpFrontend();
  HttpFrontend(const HttpFrontend&) = delete;
  HttpFrontend& operator=(const HttpFrontend&) = delete;

  /// Binds the listen address (port 0: a free port) and returns the URL clients use,
  /// "https://ADDR:PORT" or "http://ADDR:PORT". Throws SettingsError when binding fails.
  std::string bind();
  /// Serves until stop(); returns false when the listener failed.
  bool run();
  /// Stops accepting and waits for running requests; call service.shutdown() first so that
  /// waiting requests return. Any thread.
  void stop();

 private:
  Service& service_;
  const Settings& settings_;
  bool secure_ = false;
  std::unique_ptr<httplib::Server> server_;
};

}  // namespace tovr::server
