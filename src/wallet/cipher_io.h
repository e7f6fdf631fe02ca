#pragma once
// The cipher stage of the database stream: AES-256 in CBC mode with no padding added or removed,
// the chain running across chunks, so that a whole stream is one CBC encryption of its plain body
// followed by zero bytes up to a multiple of 16.
#include <cstdint>
#include <memory>

#include "core/block_io.h"
#include "wallet/crypto.h"

namespace tovr::wallet {

/// Encrypts what is written into the next stage, or decrypts what is read from it. Used by one
/// thread at a time. The key schedule lives in the cipher context and is destroyed with the
/// stage or by the next setup.
class CipherIO : public BlockIO {
 public:
  /// Bytes encrypted or decrypted at a time; a multiple of the 16-byte cipher block. The size
  /// shapes only how bytes are produced, never which bytes.
  static constexpr std::int32_t kChunkSize = 64 * 1024;
  static constexpr std::int32_t kIvSize = 16;

  CipherIO();
  ~CipherIO() override;
  CipherIO(const CipherIO&) = delete;
  CipherIO& operator=(const CipherIO&) = delete;

  /// Prepares one stream: a writer encrypts into next, a reader decrypts from next (not owned,
  /// must outlive the use). iv is 16 bytes; null means 16 zero bytes. Destroys any previous key.
  /// Failure of the cryptographic library: OSError.
  void setup(bool encrypting, BlockIO* next, const Key& key, const unsigned char* iv = nullptr);

  /// Writer: buffers bytes; every full chunk followed by more bytes is encrypted and written.
  void write(const void* buffer, std::int32_t count) override;
  /// Writer: pads the buffered bytes with zero bytes up to a multiple of 16, encrypts and
  /// writes them. Nothing happens when nothing is buffered.
  void finish();
  /// Reader: hands out decrypted bytes; fewer than asked only at the end of next. A source whose
  /// length is not a multiple of 16 (a damaged one) has its last block completed with zero bytes.
  std::int32_t read(void* buffer, std::int32_t count) override;

 private:
  void crypt(unsigned char* data, std::int32_t length);
  void flush_chunk(std::int32_t length);
  bool refill();

  BlockIO* next_ = nullptr;
  bool encrypting_ = false;
  void* context_ = nullptr;  // EVP_CIPHER_CTX
  std::unique_ptr<unsigned char[]> buffer_;
  std::int32_t position_ = 0;  // next byte of buffer_ to use
  std::int32_t fill_ = 0;      // valid bytes in buffer_ (reader)
};

}  // namespace tovr::wallet
