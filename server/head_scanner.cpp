#include "server/head_scanner.h"

namespace tovr::server {

HeadScanner::Result HeadScanner::scan(std::string_view bytes, std::size_t& used) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    char c = bytes[i];
    if (c != '\n') {
      ++line_;
      cr_ = c == '\r';
      // A carriage return may still be the start of the line ending.
      if (line_ - (cr_ ? 1 : 0) > kMaxHeadLine) return Result::TooMuch;
      continue;
    }
    const std::size_t length = line_ - (cr_ ? 1 : 0);
    line_ = 0;
    cr_ = false;
    if (length == 0) {
      used = i + 1;
      return Result::End;
    }
    if (++lines_ > kMaxHeaders + 1) return Result::TooMuch;
  }
  used = bytes.size();
  return Result::More;
}

}  // namespace tovr::server
