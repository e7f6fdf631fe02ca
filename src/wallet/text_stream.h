#pragma once
// The text streams of the database stream: standard 8-bit character streams whose buffers feed
// the compressor (writer) or drain the decompressor (reader), which in turn sit on the cipher
// stage and the sink or source.
#include <cstdint>
#include <ios>
#include <istream>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>

#include "core/block_io.h"
#include "wallet/cipher_io.h"
#include "wallet/crypto.h"
#include "wallet/zip_stream.h"

namespace tovr::wallet {

/// The standard stream failure of a line read that finds the text already at its end. Its
/// description is exactly "ios_base::failbit set"; callers that convert standard exceptions show
/// it as StdError.
class StreamFailure : public std::ios_base::failure {
 public:
  StreamFailure() : std::ios_base::failure(kText) {}
  const char* what() const noexcept override { return kText; }
  static constexpr const char* kText = "ios_base::failbit set";
};

/// Collects printed text and hands it to the next stage in full buffers, and the rest on flush.
class StreamBufPut : public std::streambuf {
 public:
  static constexpr std::int32_t kBufferSize = 64 * 1024;
  StreamBufPut();
  void attach(BlockIO* next) { next_ = next; }

 protected:
  int_type overflow(int_type c) override;
  int sync() override;

 private:
  void hand_over();
  BlockIO* next_ = nullptr;
  std::unique_ptr<char[]> buffer_;
};

/// Pulls text from the next stage a buffer at a time.
class StreamBufGet : public std::streambuf {
 public:
  static constexpr std::int32_t kBufferSize = 64 * 1024;
  StreamBufGet();
  void attach(BlockIO* next) { next_ = next; }

 protected:
  int_type underflow() override;

 private:
  BlockIO* next_ = nullptr;
  std::unique_ptr<char[]> buffer_;
};

/// The writer's text stream. Owns its buffer, compressor and cipher stages; constructed
/// unattached. Errors of any stage propagate unchanged out of the stream operations (badbit
/// rethrows). One thread, one stream: attach, print, finish, destroy.
class StreamPut : public std::ostream {
 public:
  StreamPut();
  /// Starts a stream into sink (not owned) under key with the 16-byte initialisation vector.
  void attach(BlockIO* sink, const Key& key, const unsigned char* iv);
  /// Writes bytes straight into the cipher stage, neither buffered as text nor compressed.
  /// Only before any text is printed (the random prefix and the key check).
  void write_direct(const void* bytes, std::int32_t count) { cipher_.write(bytes, count); }
  /// Flushes the text into the compressor, finishes the zlib stream, then the cipher.
  void finish();

 private:
  CipherIO cipher_;
  zlib::ZipPut zip_;
  StreamBufPut text_;
};

/// The reader's text stream, the mirror of StreamPut. A stage failure propagates unchanged; the
/// end of the text only sets the stream state (see read_line).
class StreamGet : public std::istream {
 public:
  StreamGet();
  /// Starts reading from source (not owned) under key with the 16-byte initialisation vector.
  void attach(BlockIO* source, const Key& key, const unsigned char* iv);
  /// Reads decrypted bytes straight from the cipher stage, before any text is read.
  std::int32_t read_direct(void* bytes, std::int32_t count) { return cipher_.read(bytes, count); }
  /// Reads one line up to its LF (the LF is not part of the line). A last line without LF ends
  /// the text normally (then ended() is true). A read that finds the text already at its end
  /// throws StreamFailure.
  void read_line(std::string& line);
  /// The text ended (the last line read had no LF after it).
  bool ended() const { return eof(); }

 private:
  CipherIO cipher_;
  zlib::ZipGet zip_;
  StreamBufGet text_;
};

}  // namespace tovr::wallet
