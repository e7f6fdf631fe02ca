// Arbitrary bytes as a raw response header block: the parser either reads it or throws
// WinHttpError 12152, and what it reads keeps its rules (canonical keys, values without leading
// blanks, a status only from a well-formed status line).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "service/http_errors.h"
#include "service/http_headers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tovr::http;
  const std::string_view block(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> lines = split_header_block(block);
  ResponseHead head;
  try {
    head = parse_response_head(lines);
  } catch (const WinHttpError& e) {
    if (e.error_number() != error_code::kBadResponse) std::abort();
    return 0;
  }
  if (lines.empty() ? head.status != 0 || !head.headers.empty()
                    : lines.front().size() < 12 || lines.front()[9] < '0' || lines.front()[9] > '9')
    std::abort();
  if (!lines.empty() && head.headers.size() > lines.size() - 1) std::abort();
  for (const auto& [name, value] : head.headers) {
    if (canonical_header_name(name) != name) std::abort();
    if (!value.empty() && (value.front() == u' ' || value.front() == u'\t')) std::abort();
  }
  if (head.headers.find(u"Content-Length") == head.headers.end() && head.content_length != 0)
    std::abort();
  return 0;
}
