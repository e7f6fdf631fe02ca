/*
 * Turns a raw HTTP response header block into a ResponseHead. split_header_block cuts the bytes
 * into lines up to the first blank one. parse_response_head reads the status from the first line
 * and files each later "name: value" line under canonical_header_name's spelling, so a lookup such
 * as "Content-Length" matches whatever case the server sent.
 */
#include "service/http_headers.h"

#include "core/json.h"
#include "core/text.h"
#include "service/http_errors.h"

namespace tovr::http {

std::u16string canonical_header_name(std::u16string_view name) {
  std::u16string out(name);
  for (std::size_t i = 0; i < out.size(); ++i) {
    char16_t& c = out[i];
    // A word starts at index 0 or right after a hyphen, so "x-REQUEST-id" becomes "X-Request-Id";
    // anything that is not an ASCII letter passes unchanged.
    bool word_start = i == 0 || out[i - 1] == u'-';
    if (word_start && c >= u'a' && c <= u'z')
      c = char16_t(c - 0x20);
    else if (!word_start && c >= u'A' && c <= u'Z')
      c = char16_t(c + 0x20);
  }
  return out;
}

ResponseHead parse_response_head(const std::vector<std::string>& lines) {
  ResponseHead head;
  if (lines.empty()) return head;

  const std::string& status_line = lines.front();
  // Index 9 follows the nine characters of "HTTP/1.1 ": in "HTTP/1.1 200 OK" it holds '2', and the
  // line is 15 characters long.
  if (status_line.size() < 12 || status_line[9] < '0' || status_line[9] > '9')
    throw WinHttpError(error_code::kBadResponse, u"no status code");
  std::uint32_t status = 0;  // wraps like every decimal read of the wire
  for (std::size_t i = 9; i < status_line.size() && status_line[i] >= '0' && status_line[i] <= '9';
       ++i)
    status = status * 10u + std::uint32_t(status_line[i] - '0');
  head.status = static_cast<std::int32_t>(status);

  for (std::size_t n = 1; n < lines.size(); ++n) {
    std::string_view line = lines[n];
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos)
      throw WinHttpError(error_code::kBadResponse, u"no colon in header");
    // Only leading blanks are stripped; trailing spaces stay part of the value.
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    head.headers[canonical_header_name(from_system_utf8(line.substr(0, colon)))] =
        from_system_utf8(value);
  }

  auto length = head.headers.find(u"Content-Length");
  if (length != head.headers.end()) head.content_length = service::text_to_int(length->second);
  return head;
}

std::vector<std::string> split_header_block(std::string_view block) {
  std::vector<std::string> lines;
  while (!block.empty()) {
    std::size_t end = block.find('\n');
    std::string_view line = block.substr(0, end);
    // The carriage return goes before the emptiness test, so a bare "\r\n" counts as the blank
    // line that ends the block.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) break;
    lines.emplace_back(line);
    // A last line with no line feed after it is still kept.
    if (end == std::string_view::npos) break;
    block.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace tovr::http
