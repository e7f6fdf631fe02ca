/*
 * Wraps OpenSSL for the wallet: password-to-key derivation, key wiping, random bytes, and a
 * reusable SHA-256 or SHA-1 hash object. Library failures are raised through raise_crypto_error as
 * OSError.
 */
#include "wallet/crypto.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>

#include "core/errors.h"
#include "core/text.h"

namespace tovr::wallet {

void raise_crypto_error() {
  // OpenSSL keeps its own error queue rather than errno; its code stands in for the number.
  unsigned long code = ERR_get_error();
  // The rest of the queue is dropped, so a later failure reports its own code.
  ERR_clear_error();
  // Masking with INT_MAX keeps the code a non-negative int. An empty queue reports EIO.
  throw OSError({}, code ? static_cast<int>(code & INT_MAX) : EIO);
}

Key derive_key(std::u16string_view password) {
  Hash hash(Hash::Mode::Sha256);
  // The key is the SHA-256 digest of the password's UTF-8 bytes, so the same password always gives
  // the same key.
  hash.update(to_utf8(password));
  std::string digest = hash.final();
  Key key;
  std::copy(digest.begin(), digest.end(), key.begin());
  return key;
}

void wipe_key(Key& key) { OPENSSL_cleanse(key.data(), key.size()); }

void random_bytes(void* buffer, std::size_t count) {
  auto* p = static_cast<unsigned char*>(buffer);
  while (count > 0) {
    // RAND_bytes takes an int count, so larger requests are filled INT_MAX bytes at a time.
    int n = count > INT_MAX ? INT_MAX : static_cast<int>(count);
    if (RAND_bytes(p, n) != 1) raise_crypto_error();
    p += n;
    count -= static_cast<std::size_t>(n);
  }
}

Hash::Hash(Mode mode) : mode_(mode), context_(EVP_MD_CTX_new()) {
  // A context that cannot be created is reported as OutOfMemory rather than as a crypto error.
  if (!context_) throw OutOfMemory();
  start();
}

Hash::~Hash() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_)); }

void Hash::start() {
  const EVP_MD* md = mode_ == Mode::Sha256 ? EVP_sha256() : EVP_sha1();
  if (EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(context_), md, nullptr) != 1) raise_crypto_error();
}

void Hash::update(const void* data, std::size_t length) {
  if (EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context_), data, length) != 1) raise_crypto_error();
}

std::string Hash::final() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(context_), digest, &length) != 1)
    raise_crypto_error();
  // Restarting after the digest lets the same Hash compute the next digest without a new object.
  start();
  return std::string(reinterpret_cast<const char*>(digest), length);
}

std::string Hash::hex(std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    // Each byte gives two lowercase digits, high nibble first: 0xAB becomes "ab".
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

}  // namespace tovr::wallet
