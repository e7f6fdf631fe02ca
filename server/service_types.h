#pragma once
// A request as the service sees it, independent of the HTTP library, and its answer.
#include <cstdint>
#include <map>
#include <string>

namespace tovr::server {

struct Request {
  std::string method;  // as sent; "X-Http-Method-Override" is applied by the service
  std::string path;    // without the query, percent escapes decoded
  std::map<std::string, std::string> headers;  // names in lower case; the first of repeated ones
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

}  // namespace tovr::server
