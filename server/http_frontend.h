#pragma once
// The HTTP(S) listener in front of the Service, on Boost.Asio: asynchronous accept, TLS, reading
// and writing on a few network threads, with the limits enforced while reading (RequestReader),
// time-outs on every phase of a connection, and a bound on open connections. Requests are handled
// on a bounded pool of worker threads, never on the network threads; a request that waits
// (pairing, relay receive) holds no thread at all, and is dropped as soon as its client leaves.
#include <memory>
#include <string>

#include "server/service.h"
#include "server/settings.h"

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
  /// Serves until stop() on this thread and the other network threads; returns false when the
  /// listener failed.
  bool run();
  /// Stops accepting, closes connections that are not in the service and lets requests in the
  /// service send their answers (within a few seconds); run() then returns. Call service.shutdown()
  /// first, so that waiting requests are answered. Any thread.
  void stop();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tovr::server
