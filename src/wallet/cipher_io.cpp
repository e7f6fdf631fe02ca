/*
 * Implements the CBC stage as a chunked buffer over the next stage. A writer gathers bytes into
 * buffer_ and encrypts a full chunk only when more bytes arrive, so finish always holds the tail
 * to pad and write. A reader fills buffer_ from next, decrypts it in place and hands it out piece
 * by piece. The context keeps its state with padding off, so the CBC chain runs on across chunks.
 * setup must come before either direction, and a set-up stage either writes or reads.
 */
#include "wallet/cipher_io.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>

#include "core/errors.h"

namespace tovr::wallet {

// A chunk that split a cipher block would fail crypt's whole-block check.
static_assert(CipherIO::kChunkSize % 16 == 0, "chunks hold whole cipher blocks");

namespace {
EVP_CIPHER_CTX* ctx(void* p) { return static_cast<EVP_CIPHER_CTX*>(p); }
}  // namespace

CipherIO::CipherIO() : buffer_(new unsigned char[kChunkSize]) {}

CipherIO::~CipherIO() { EVP_CIPHER_CTX_free(ctx(context_)); }

void CipherIO::setup(bool encrypting, BlockIO* next, const Key& key, const unsigned char* iv) {
  // A fresh context drops the previous key schedule (freeing a context cleanses it).
  EVP_CIPHER_CTX_free(ctx(context_));
  context_ = EVP_CIPHER_CTX_new();
  if (!context_) raise_crypto_error();
  // Shared and never written: a null iv uses these 16 zero bytes.
  static const unsigned char kZeroIv[kIvSize] = {};
  if (EVP_CipherInit_ex(ctx(context_), EVP_aes_256_cbc(), nullptr, key.data(), iv ? iv : kZeroIv,
                        encrypting ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx(context_), 0) != 1)
    raise_crypto_error();
  next_ = next;
  encrypting_ = encrypting;
  position_ = 0;
  fill_ = 0;
}

void CipherIO::crypt(unsigned char* data, std::int32_t length) {
  // In place: OpenSSL allows the output to be exactly the input. With padding off, every whole
  // block comes out at once and nothing is held back for a final call.
  int produced = 0;
  if (EVP_CipherUpdate(ctx(context_), data, &produced, data, length) != 1) raise_crypto_error();
  // A shortfall means length was not a multiple of 16. The callers in this file pass chunk sizes
  // or lengths already rounded up to 16.
  if (produced != length) throw InternalError(u"CipherIO: partial cipher block");
}

void CipherIO::flush_chunk(std::int32_t length) {
  crypt(buffer_.get(), length);
  next_->write(buffer_.get(), length);
  // Reset so the next bytes start the buffer again.
  position_ = 0;
}

void CipherIO::write(const void* buffer, std::int32_t count) {
  if (!next_ || !encrypting_) throw InternalError(u"CipherIO: not set up for writing");
  const auto* in = static_cast<const unsigned char*>(buffer);
  while (count > 0) {
    // Flushing before copying, rather than after, keeps a just-filled chunk buffered until more
    // bytes arrive.
    if (position_ == kChunkSize) flush_chunk(kChunkSize);
    std::int32_t n = std::min(count, kChunkSize - position_);
    std::memcpy(buffer_.get() + position_, in, static_cast<std::size_t>(n));
    position_ += n;
    in += n;
    count -= n;
  }
}

void CipherIO::finish() {
  if (!next_ || !encrypting_) throw InternalError(u"CipherIO: not set up for writing");
  if (position_ == 0) return;
  // For example, 20 buffered bytes become 32: 12 zero bytes are added and two blocks are
  // encrypted.
  std::int32_t padded = (position_ + 15) / 16 * 16;
  std::memset(buffer_.get() + position_, 0, static_cast<std::size_t>(padded - position_));
  flush_chunk(padded);
}

bool CipherIO::refill() {
  std::int32_t got = 0;
  while (got < kChunkSize) {
    std::int32_t n = next_->read(buffer_.get() + got, kChunkSize - got);
    // A read of zero or less is the end of the source.
    if (n <= 0) break;
    got += n;
  }
  position_ = 0;
  // For example, 100 bytes read gives fill_ 112, with the last 12 bytes zeroed before decrypting.
  fill_ = (got + 15) / 16 * 16;
  // Nothing was left in next, so the reader reports the end.
  if (fill_ == 0) return false;
  std::memset(buffer_.get() + got, 0, static_cast<std::size_t>(fill_ - got));
  crypt(buffer_.get(), fill_);
  return true;
}

std::int32_t CipherIO::read(void* buffer, std::int32_t count) {
  if (!next_ || encrypting_) throw InternalError(u"CipherIO: not set up for reading");
  auto* out = static_cast<unsigned char*>(buffer);
  std::int32_t total = 0;
  while (total < count) {
    // A drained buffer is refilled. Once the source is exhausted the loop stops and returns what
    // it has, possibly 0.
    if (position_ == fill_ && !refill()) break;
    std::int32_t n = std::min(count - total, fill_ - position_);
    std::memcpy(out + total, buffer_.get() + position_, static_cast<std::size_t>(n));
    position_ += n;
    total += n;
  }
  return total;
}

}  // namespace tovr::wallet
