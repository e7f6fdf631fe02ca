#pragma once
// The service's requests, independent of the HTTP library: a request (method, path, headers,
// body) goes in, an answer comes out. Every answer is a JSON object with "res_code" and
// "res_mesg", except the installer download. docs/service-protocol.md describes each request.
#include <memory>
#include <optional>
#include <string>

#include "core/json.h"
#include "server/accounts.h"
#include "server/answer.h"
#include "server/service_types.h"
#include "server/settings.h"
#include "server/store.h"
#include "server/sync_hub.h"

namespace tovr::server {

class Service {
 public:
  /// Opens nothing itself; the store and settings must outlive the service. Thread-safe: handle
  /// runs on many worker threads at once.
  Service(const Settings& settings, Store& store);

  /// Handles one request on the calling thread (password hashing and storage block it). The
  /// answer goes to `answer`: before this returns, or later from another thread for a request
  /// that waits (pairing, relay receive); such a request holds no thread meanwhile, and
  /// answer->abandon() drops it. Never throws: every failure becomes an error answer.
  void handle(const Request& request, const std::shared_ptr<Answer>& answer);
  /// The same, waiting for the answer.
  Response handle(const Request& request);

  /// Answers every waiting request ("ServiceStopping") and refuses new waits; call before
  /// stopping the listener.
  void shutdown();

  /// The answer to a request the HTTP layer refused before it reached handle(): for a status of
  /// 413 "TooLarge", for 404/405 "NotFound", for 503 "ServerBusy", otherwise "InvalidRequest".
  static Response refused(int http_status);

  SyncHub& syncs() { return syncs_; }
  Accounts& accounts() { return accounts_; }

 private:
  /// The answer, or nullopt when the request waits (answered through pending.resume).
  std::optional<service::JsonObject> route(const Request& request, const std::string& method,
                                           Response& file, Pending& pending);
  /// The answer to send: `outcome`'s JSON, or the error answer of what it throws.
  Response respond(const std::string& trace_name, const Outcome& outcome);
  service::JsonObject update_check(const Request& request, const std::string& app_key);
  void installer(const std::string& name, Response& response);
  std::string public_base(const Request& request) const;

  const Settings& settings_;
  Store& store_;
  Accounts accounts_;
  SyncHub syncs_;
};

/// The answer JSON of an error.
std::string error_body(std::u16string_view result_code, std::u16string_view message);

}  // namespace tovr::server
