#pragma once
// The service's requests, independent of the HTTP library: a request (method, path, headers,
// body) goes in, an answer comes out. Every answer is a JSON object with "res_code" and
// "res_mesg", except the installer download. docs/service-protocol.md describes each request.
#include <cstdint>
#include <map>
#include <string>

#include "core/json.h"
#include "server/accounts.h"
#include "server/settings.h"
#include "server/store.h"
#include "server/sync_hub.h"

namespace tovr::server {

struct Request {
  std::string method;  // as sent; "X-Http-Method-Override" is applied by the service
  std::string path;    // without the query
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string remote_address;
  bool secure = false;  // arrived over TLS

  std::string header(const std::string& lower_case_name) const;
};

struct Response {
  std::string content_type = "application/json";
  std::string body;
  /// For a file download: the file to send (body is then empty) and its size.
  std::string file_path;
  std::int64_t file_size = 0;
};

class Service {
 public:
  /// Opens nothing itself; the store and settings must outlive the service. Thread-safe: handle
  /// runs on many request threads at once.
  Service(const Settings& settings, Store& store);

  /// Never throws: every failure becomes an error answer.
  Response handle(const Request& request);

  /// Releases every waiting request and refuses new waits; call before stopping the listener.
  void shutdown();

  /// The answer to a request the HTTP layer refused before it reached handle(): for a status of
  /// 413 "TooLarge", for 404/405 "NotFound", otherwise "InvalidRequest".
  static Response refused(int http_status);

  SyncHub& syncs() { return syncs_; }
  Accounts& accounts() { return accounts_; }

 private:
  service::JsonObject route(const Request& request, const std::string& method, Response& file);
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
