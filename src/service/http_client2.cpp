#include "service/http_client2.h"

#include "core/file.h"
#include "service/http_errors.h"

namespace tovr::http {
namespace {

// A name that, put after a folder and "/", still names a file right in that folder. Separators
// cannot occur: the name starts after the last one.
bool stays_in_its_folder(std::u16string_view name) {
  return !name.empty() && name != u"." && name != u".." &&
         name.find(u'\0') == std::u16string_view::npos;
}

}  // namespace

void HttpClient2::set_temp_dir(std::u16string_view directory) {
  temp_dir_ = directory;
  file::create_private_directory(temp_dir_);
}

void HttpClient2::verify_download(const std::u16string&, const std::u16string&) {}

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
  // The destination depends on the path only: a path that names no file is refused before
  // anything is sent or written.
  const std::u16string destination = expand_download_template(destination_template, path);
  std::u16string temp_path = temp_dir_ + u"/hdn";
  file::File out = file::create_temp_file(temp_path);
  try {
    if (!request_to_sink(out, path, body, method)) throw HttpUnexpectedResponse(status());
    out.close();
    verify_download(temp_path, destination);
    // One step: the destination holds the old file or the new one, never neither.
    file::replace_file(temp_path, destination);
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
  // Both separators count: a decoded path may hold either, and any of them left in the name
  // would lead the destination out of its folder.
  if (const std::size_t cut = name.find_last_of(u"/\\"); cut != std::u16string_view::npos)
    name.remove_prefix(cut + 1);
  const bool name_usable = stays_in_its_folder(name);
  const std::size_t dot = name.rfind(u'.');
  const std::u16string_view base = name.substr(0, dot);
  const std::u16string_view ext =
      dot == std::u16string_view::npos ? std::u16string_view() : name.substr(dot + 1);

  std::u16string out;
  std::u16string_view rest = destination_template;
  for (;;) {
    const std::size_t open = rest.find(u"{{");
    const std::size_t close = open == std::u16string_view::npos ? open : rest.find(u"}}", open + 2);
    if (close == std::u16string_view::npos) break;
    out += rest.substr(0, open);
    const std::u16string_view word = rest.substr(open + 2, close - open - 2);
    // A base of "." or ".." (from the names "..x" and "...") would lead out of the folder too.
    if ((!name_usable && (word == u"name" || word == u"base" || word == u"ext")) ||
        (word == u"base" && !stays_in_its_folder(base)))
      throw WinHttpError(error_code::kInvalidUrl, u"no file name in the URL");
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
