#pragma once
// The compression stage of the database stream: zlib (RFC 1950) at the default level.
#include <cstdint>
#include <memory>

#include "core/block_io.h"

struct z_stream_s;

namespace tovr::zlib {

/// What the compressor and the decompressor share: the zlib stream state, a buffer of compressed
/// bytes and the next stage (not owned). A stage used before attach throws InternalError with an
/// empty message. zlib failures become errors through raise_zip_error. One thread at a time.
class ZipBase : public BlockIO {
 public:
  /// Size of the compressed-side buffer; it shapes only how bytes are produced, never which.
  static constexpr std::int32_t kBufferSize = 64 * 1024;

  ~ZipBase() override;
  ZipBase(const ZipBase&) = delete;
  ZipBase& operator=(const ZipBase&) = delete;

 protected:
  /// Which half of zlib the stage drives; it decides how the state is ended.
  enum class Trait { Put, Get };
  explicit ZipBase(Trait trait);
  /// Throws InternalError with an empty message when attach has not set the state up.
  z_stream_s& ready_stream();
  /// Ends any previous state and clears the stream for a new start.
  z_stream_s& reset_stream();

  Trait trait_;
  std::unique_ptr<z_stream_s> stream_;
  bool ready_ = false;
  std::unique_ptr<unsigned char[]> buffer_;
  BlockIO* next_ = nullptr;
};

/// Compressor: write compresses without flushing and hands every full buffer to the sink;
/// finish completes the zlib stream and hands over the rest.
class ZipPut : public ZipBase {
 public:
  ZipPut();
  /// Starts a zlib stream at the default level writing into sink.
  void attach(BlockIO* sink);
  void write(const void* buffer, std::int32_t count) override;
  void finish();

 private:
  void hand_over(std::int32_t length);
};

/// Decompressor: read fills the buffer as far as the zlib stream allows and returns the number of
/// bytes, 0 after the end of the zlib stream. A source that ends before the zlib stream does
/// throws InternalError "No more data in ZipGet::read()".
class ZipGet : public ZipBase {
 public:
  ZipGet();
  void attach(BlockIO* source);
  std::int32_t read(void* buffer, std::int32_t count) override;

 private:
  bool ended_ = false;
};

}  // namespace tovr::zlib
