#pragma once
// Shared pieces of the HTTP client tests: a client that records its hooks, a log of what a
// loopback server saw, and a proxy-free environment.
#include <httplib.h>

#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/base64.h"
#include "service/http_client2.h"
#include "support/http_server.h"
#include "support/proxy_environment.h"

namespace tovr::http::testing {

struct ProgressReport {
  int kind;
  std::uint32_t a, b;
  bool operator==(const ProgressReport&) const = default;
};

/// An HttpClient2 that records its progress reports and redirects; hooks run on the thread
/// that called request, so the records need no lock.
class RecordingClient : public HttpClient2 {
 public:
  using HttpClient2::HttpClient2;
  std::vector<ProgressReport> reports;
  std::vector<Url> redirects;
  std::function<void(int kind)> on_report;
  /// When set, checks every complete download before it is moved (may throw to refuse it).
  std::function<void(const std::u16string& temp_path, const std::u16string& destination)> verifier;

 protected:
  void verify_download(const std::u16string& temp_path,
                       const std::u16string& destination) override {
    if (verifier) verifier(temp_path, destination);
  }
  void on_progress(int kind, std::uint32_t a, std::uint32_t b) override {
    reports.push_back({kind, a, b});
    if (on_report) on_report(kind);
  }
  void on_redirect(const Url& url) override { redirects.push_back(url); }
};

/// What a server handler saw of one request.
struct SeenRequest {
  std::string method, target, path, body;
  httplib::Headers headers;
  httplib::Params params;
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string("<absent>") : it->second;
  }
};

/// Requests recorded by handlers on the server's threads, read by the test thread.
class RequestLog {
 public:
  void add(const httplib::Request& r) {
    std::lock_guard lock(mutex_);
    seen_.push_back({r.method, r.target, r.path, r.body, r.headers, r.params});
  }
  std::vector<SeenRequest> all() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  SeenRequest last() const {
    std::lock_guard lock(mutex_);
    return seen_.empty() ? SeenRequest{} : seen_.back();
  }
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return seen_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<SeenRequest> seen_;
};

using tovr::test::clear_proxy_environment;

inline std::u16string credentials(const std::string& user_and_password) {
  return service::base64_encode(user_and_password);
}

}  // namespace tovr::http::testing
