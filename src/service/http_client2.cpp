#include "service/http_client2.h"

#include "core/file.h"

namespace tovr::http {

void HttpClient2::set_temp_dir(std::u16string_view directory) {
  temp_dir_ = directory;
  file::create_directories(temp_dir_);
}

bool HttpClient2::stream_response() { return sink_ != nullptr; }

void HttpClient2::on_response_chunk(const char* data, std::uint32_t length) {
  sink_->write(data, static_cast<std::int32_t>(length));
}

bool HttpClient2::request_to_sink(BlockIO& sink, std::u16string_view path, std::string_view body,
                                  std::u16string_view method) {
  struct SinkScope {
    BlockIO*& slot;
    ~SinkScope() { slot = nullptr; }
  } scope{sink_};
  sink_ = &sink;
  return request(method, path, body);
}

std::u16string HttpClient2::download_to_file(std::u16string_view destination_template,
                                             std::u16string_view path, std::string_view body,
                                             std::u16string_view method) {
  std::u16string temp_path = temp_dir_ + u"/hdn";
  file::create_temp_file(temp_path);
  try {
    file::File out(temp_path, true);
    if (!request_to_sink(out, path, body, method)) throw HttpUnexpectedResponse(status());
    out.close();
    std::u16string destination = expand_download_template(destination_template, path);
    file::delete_file(destination, true);
    file::rename_file(temp_path, destination);
    return destination;
  } catch (...) {
    file::delete_file(temp_path, true);
    throw;
  }
}

std::u16string HttpClient2::download_url(std::u16string_view url,
                                         std::u16string_view destination_template) {
  const Url parsed = parse_url(url);
  set_host(parsed.host, parsed.port, parsed.scheme);
  return download_to_file(destination_template, parsed.path, parsed.query, u"GET");
}

std::u16string expand_download_template(std::u16string_view destination_template,
                                        std::u16string_view request_path) {
  std::u16string_view name = request_path.substr(0, request_path.find(u'?'));
  std::size_t cut = name.rfind(u'\\');
  if (cut == std::u16string_view::npos) cut = name.rfind(u'/');
  if (cut != std::u16string_view::npos) name.remove_prefix(cut + 1);
  const std::size_t dot = name.rfind(u'.');
  const std::u16string_view base = name.substr(0, dot);
  const std::u16string_view ext =
      dot == std::u16string_view::npos ? std::u16string_view() : name.substr(dot + 1);

  std::u16string out;
  std::u16string_view rest = destination_template;
  for (;;) {
    const std::size_t open = rest.find(u"{{");
    const std::size_t close =
        open == std::u16string_view::npos ? open : rest.find(u"}}", open + 2);
    if (close == std::u16string_view::npos) break;
    out += rest.substr(0, open);
    const std::u16string_view word = rest.substr(open + 2, close - open - 2);
    if (word == u"name")
      out += name;
    else if (word == u"base")
      out += base;
    else if (word == u"ext")
      out += ext;
    rest.remove_prefix(close + 2);
  }
  out += rest;
  return out;
}

}  // namespace tovr::http
