#pragma once
// Key derivation, the random source and the hashing object, on OpenSSL.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace tovr::wallet {

/// An AES-256 key.
using Key = std::array<unsigned char, 32>;

/// SHA-256 of the password's UTF-8 form, each UTF-16 code unit encoded on its own (the wallet
/// form of core/text.h). No salt, no iteration: this is the wallet format every device reads.
Key derive_key(std::u16string_view password);

/// Overwrites a key in a way the compiler cannot drop, for copies that are no longer needed.
void wipe_key(Key& key);

/// Fills buffer from the cryptographically strong generator; failure throws OSError.
void random_bytes(void* buffer, std::size_t count);

/// Throws OSError (empty detail) for the latest failure of the cryptographic library.
[[noreturn]] void raise_crypto_error();

/// One hashing object for both digests the system uses: SHA-256 (the wallet) and SHA-1 (the
/// service's request digests).
class Hash {
 public:
  enum class Mode { Sha256, Sha1 };

  explicit Hash(Mode mode = Mode::Sha256);
  ~Hash();
  Hash(const Hash&) = delete;
  Hash& operator=(const Hash&) = delete;

  void update(const void* data, std::size_t length);
  void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }
  /// The digest (32 or 20 bytes, big-endian as the standards write it); the object can then be
  /// used again from the start.
  std::string final();

  /// Lower-case hexadecimal of some bytes.
  static std::string hex(std::string_view bytes);

 private:
  void start();
  Mode mode_;
  void* context_;  // EVP_MD_CTX
};

}  // namespace tovr::wallet
