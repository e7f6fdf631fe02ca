#include "wallet/text_stream.h"

namespace tovr::wallet {

StreamBufPut::StreamBufPut() : buffer_(new char[kBufferSize]) {
  setp(buffer_.get(), buffer_.get() + kBufferSize);
}

void StreamBufPut::hand_over() {
  std::ptrdiff_t n = pptr() - pbase();
  // Reset first: should the next stage throw, the text is not handed over twice.
  setp(buffer_.get(), buffer_.get() + kBufferSize);
  if (n > 0) next_->write(buffer_.get(), static_cast<std::int32_t>(n));
}

StreamBufPut::int_type StreamBufPut::overflow(int_type c) {
  hand_over();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

int StreamBufPut::sync() {
  hand_over();
  return 0;
}

StreamBufGet::StreamBufGet() : buffer_(new char[kBufferSize]) {}

StreamBufGet::int_type StreamBufGet::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  std::int32_t n = next_->read(buffer_.get(), kBufferSize);
  if (n <= 0) return traits_type::eof();
  setg(buffer_.get(), buffer_.get(), buffer_.get() + n);
  return traits_type::to_int_type(*gptr());
}

StreamPut::StreamPut() : std::ostream(nullptr) {
  rdbuf(&text_);
  // A stage failure sets badbit inside the stream operations; with badbit in the exception mask
  // the stream rethrows the stage's own error.
  exceptions(std::ios_base::badbit);
}

void StreamPut::attach(BlockIO* sink, const Key& key, const unsigned char* iv) {
  cipher_.setup(true, sink, key, iv);
  zip_.attach(&cipher_);
  text_.attach(&zip_);
}

void StreamPut::finish() {
  flush();
  zip_.finish();
  cipher_.finish();
}

StreamGet::StreamGet() : std::istream(nullptr) {
  rdbuf(&text_);
  exceptions(std::ios_base::badbit);
}

void StreamGet::attach(BlockIO* source, const Key& key, const unsigned char* iv) {
  cipher_.setup(false, source, key, iv);
  zip_.attach(&cipher_);
  text_.attach(&zip_);
}

void StreamGet::read_line(std::string& line) {
  if (!std::getline(*this, line)) throw StreamFailure();
}

}  // namespace tovr::wallet
