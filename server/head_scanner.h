#pragma once
// Watches the bytes of a request head as they arrive and tells at once when one is too much: a
// line (the request line or a header line) longer than kMaxHeadLine, or more than kMaxHeaders
// header lines. So a client that never ends a line, or sends header after header, is cut off
// after a few KiB instead of being buffered.
#include <cstddef>
#include <string_view>

namespace tovr::server {

/// Longest request line or header line, line ending not counted.
inline constexpr std::size_t kMaxHeadLine = 8 * 1024;
/// Most header lines of one request.
inline constexpr std::size_t kMaxHeaders = 100;

class HeadScanner {
 public:
  enum class Result {
    More,     // the head goes on
    End,      // the empty line that ends the head was seen
    TooMuch,  // a line is too long, or there are too many header lines
  };
  /// Scans the next bytes of the head. On End, `used` is the number of bytes up to and including
  /// the line ending of the empty line; the rest belongs to the body.
  Result scan(std::string_view bytes, std::size_t& used);
  /// Starts over for the next request.
  void reset() { *this = HeadScanner(); }

 private:
  std::size_t line_ = 0;   // bytes of the current line so far, a carriage return included
  bool cr_ = false;        // the current line's last byte was a carriage return
  std::size_t lines_ = 0;  // complete lines so far, the request line included
};

}  // namespace tovr::server
