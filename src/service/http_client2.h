#pragma once
// The HTTP client that streams a response into a byte sink or a file (the update download).
#include <string>
#include <string_view>

#include "core/block_io.h"
#include "service/http_client.h"

namespace tovr::http {

class HttpClient2 : public HttpClient {
 public:
  using HttpClient::HttpClient;

  /// The folder of the partial download; created owner-only when missing. A folder that is not
  /// the user's own or that others may write to is refused (FileError, as any failure).
  /// Default ".".
  void set_temp_dir(std::u16string_view directory);
  const std::u16string& temp_dir() const { return temp_dir_; }

  /// request with the response body written to sink (borrowed for the call); true when the
  /// status is 200.
  bool request_to_sink(BlockIO& sink, std::u16string_view path, std::string_view body = {},
                       std::u16string_view method = u"GET");

  /// Expands destination_template for the request path (expand_download_template; a path
  /// without a usable file name is refused before anything is sent), streams the response into
  /// a new temporary file (name prefix "hdn") in the temporary folder, has verify_download check
  /// it, and only then moves it to the destination, replacing a file already there. A status
  /// other than 200 throws HttpUnexpectedResponse; on any error the temporary file is deleted
  /// and the destination is left as it was. The move replaces the destination in one step, so
  /// the temporary folder must be on the destination's file system. Returns the destination path.
  std::u16string download_to_file(std::u16string_view destination_template,
                                  std::u16string_view path, std::string_view body = {},
                                  std::u16string_view method = u"GET");

  /// Points the client at the URL's server (set_host) and downloads its path with GET; the
  /// URL's query travels as the query. Returns the destination path.
  std::u16string download_url(std::u16string_view url, std::u16string_view destination_template);

 protected:
  bool stream_response() override;
  void on_response_chunk(const char* data, std::uint32_t length) override;
  /// Called by download_to_file with the complete, closed download in temp_path before it is
  /// moved to destination (the response's headers are still readable). Throwing refuses the
  /// download: the temporary file is deleted and the destination never touched. Default:
  /// accepts everything.
  virtual void verify_download(const std::u16string& temp_path, const std::u16string& destination);

 private:
  std::u16string temp_dir_ = u".";
  BlockIO* sink_ = nullptr;
};

/// From the request path, up to its first "?": name = the part after the last "\" or "/",
/// whichever comes later, base = name up to its last ".", ext = the text after that "." (empty
/// when none). In the template every "{{word}}" becomes name, base or ext for those words and
/// nothing for any other word; a "{{" without a closing "}}" is left as it is and ends the
/// expansion. A template that uses name, base or ext needs a name that stays inside its folder:
/// an empty name, "." and "..", or a name holding NUL, throw WinHttpError 12005 with detail "no
/// file name in the URL"; so does a template using base when base is "." or "..".
std::u16string expand_download_template(std::u16string_view destination_template,
                                        std::u16string_view request_path);

}  // namespace tovr::http
