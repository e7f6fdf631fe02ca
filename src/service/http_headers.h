#pragma once
// HTTP header names and the parser of a response's header block.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tovr::http {

/// Header maps are keyed by canonical name.
using HeaderMap = std::map<std::u16string, std::u16string, std::less<>>;

/// A lower-case ASCII letter at the start or right after "-" becomes upper case; an upper-case
/// ASCII letter anywhere else becomes lower case ("content-type" -> "Content-Type").
std::u16string canonical_header_name(std::u16string_view name);

struct ResponseHead {
  std::int32_t status = 0;
  HeaderMap headers;
  std::int32_t content_length = 0;  // decimal value of Content-Length, 0 when absent
};

/// Parses the lines of one response's header block, line ends removed (no empty line).
/// An empty list leaves the status at 0. The first line is the status line: at least 12
/// characters with a digit at position 9, where the decimal status starts; otherwise
/// WinHttpError 12152 "no status code". Every further line needs a ":" (else WinHttpError 12152
/// "no colon in header"); the name before the first ":" is canonicalised, the value after it
/// loses leading spaces and tabs; a repeated name keeps its last value. Bytes are read as UTF-8.
ResponseHead parse_response_head(const std::vector<std::string>& lines);

/// Splits a raw block at line feeds (a carriage return before one is dropped) and stops at the
/// first empty line; the result is what parse_response_head takes.
std::vector<std::string> split_header_block(std::string_view block);

}  // namespace tovr::http
