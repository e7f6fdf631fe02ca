/*
 * Wraps zlib deflate and inflate as BlockIO stages that share one 64 KiB buffer on the compressed
 * side. ZipPut deflates the caller's bytes into the buffer and writes it to the sink each time it
 * fills. ZipGet fills the buffer from the source and inflates into the caller's memory. attach
 * must come first, and calling attach again ends the previous zlib state and starts over.
 */
#include "wallet/zip_stream.h"

#include <zlib.h>

#include <cstring>

#include "core/errors.h"

namespace tovr::zlib {

ZipBase::ZipBase(Trait trait)
    : trait_(trait), stream_(new z_stream_s()), buffer_(new unsigned char[kBufferSize]) {}

// The destructor ends the zlib state only if attach succeeded.
ZipBase::~ZipBase() { reset_stream(); }

z_stream_s& ZipBase::ready_stream() {
  if (!ready_) throw InternalError({});
  return *stream_;
}

z_stream_s& ZipBase::reset_stream() {
  if (ready_) {
    if (trait_ == Trait::Put)
      deflateEnd(stream_.get());
    else
      inflateEnd(stream_.get());
    ready_ = false;
  }
  // The zeroed allocator fields make zlib use its default allocators, as deflateInit and
  // inflateInit require.
  std::memset(stream_.get(), 0, sizeof(z_stream_s));
  return *stream_;
}

ZipPut::ZipPut() : ZipBase(Trait::Put) {}

void ZipPut::attach(BlockIO* sink) {
  z_stream_s& s = reset_stream();
  // When initialisation fails, ready_ stays false, so later calls throw.
  int rc = deflateInit(&s, Z_DEFAULT_COMPRESSION);
  if (rc != Z_OK) raise_zip_error(rc, s.msg);
  ready_ = true;
  next_ = sink;
  s.next_out = buffer_.get();
  s.avail_out = kBufferSize;
}

void ZipPut::hand_over(std::int32_t length) {
  next_->write(buffer_.get(), length);
  stream_->next_out = buffer_.get();
  stream_->avail_out = kBufferSize;
}

// The readiness check comes before the count check, so an unattached stage throws even for zero
// bytes.
void ZipPut::write(const void* buffer, std::int32_t count) {
  z_stream_s& s = ready_stream();
  if (count <= 0) return;
  s.next_in = static_cast<Bytef*>(const_cast<void*>(buffer));
  s.avail_in = static_cast<uInt>(count);
  while (s.avail_in > 0) {
    int rc = deflate(&s, Z_NO_FLUSH);
    if (rc != Z_OK) raise_zip_error(rc, s.msg);
    // Only a full buffer is handed over here; a partial one waits for finish.
    if (s.avail_out == 0) hand_over(kBufferSize);
  }
}

// Repeats Z_FINISH, handing over each full buffer. For 153600 bytes of remaining output, that
// gives two hand-overs of 65536, then Z_STREAM_END, then a rest of 22528.
void ZipPut::finish() {
  z_stream_s& s = ready_stream();
  s.next_in = nullptr;
  s.avail_in = 0;
  for (;;) {
    int rc = deflate(&s, Z_FINISH);
    if (rc == Z_STREAM_END) break;
    // Z_OK means the output buffer filled up before the end; anything else is a failure.
    if (rc != Z_OK || s.avail_out != 0) raise_zip_error(rc == Z_OK ? Z_BUF_ERROR : rc, s.msg);
    hand_over(kBufferSize);
  }
  std::int32_t rest = kBufferSize - static_cast<std::int32_t>(s.avail_out);
  if (rest > 0) hand_over(rest);
}

ZipGet::ZipGet() : ZipBase(Trait::Get) {}

// Input stays empty after the reset, so the first read pulls from the source.
void ZipGet::attach(BlockIO* source) {
  z_stream_s& s = reset_stream();
  int rc = inflateInit(&s);
  if (rc != Z_OK) raise_zip_error(rc, s.msg);
  ready_ = true;
  ended_ = false;
  next_ = source;
}

std::int32_t ZipGet::read(void* buffer, std::int32_t count) {
  z_stream_s& s = ready_stream();
  // After the end of the zlib stream, every read returns 0.
  if (count <= 0 || ended_) return 0;
  s.next_out = static_cast<Bytef*>(buffer);
  s.avail_out = static_cast<uInt>(count);
  while (s.avail_out > 0) {
    if (s.avail_in == 0) {
      // Leftover input stays in the buffer between calls through next_in and avail_in.
      std::int32_t n = next_->read(buffer_.get(), kBufferSize);
      if (n <= 0) throw InternalError(u"No more data in ZipGet::read()");
      s.next_in = buffer_.get();
      s.avail_in = static_cast<uInt>(n);
    }
    int rc = inflate(&s, Z_NO_FLUSH);
    // Source bytes beyond the end of the zlib stream remain unread in the buffer.
    if (rc == Z_STREAM_END) {
      ended_ = true;
      break;
    }
    // Z_BUF_ERROR with the input used up only asks for more input.
    if (rc != Z_OK && !(rc == Z_BUF_ERROR && s.avail_in == 0)) raise_zip_error(rc, s.msg);
  }
  // The result is short of count only when the zlib stream ended during this call.
  return count - static_cast<std::int32_t>(s.avail_out);
}

}  // namespace tovr::zlib
