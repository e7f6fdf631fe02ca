/*
 * Checks update images in two stages. The Ed25519 manifest signature first shows that the promised
 * version, SHA-256 and size came from the operator, and the bytes are then counted and hashed
 * against that promise. signature_verifies wraps OpenSSL's one-shot Ed25519 check, and hex digests
 * are compared with CRYPTO_memcmp. verify_update_image streams a file through UpdateImageStream,
 * while update_image_is_genuine hashes bytes held in memory and also checks their own signature.
 */
#include "session/update_image.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <charconv>
#include <memory>
#include <optional>

#include "core/base64.h"
#include "core/errors.h"
#include "core/file.h"
#include "core/text.h"
#include "core/update_manifest.h"
#include "wallet/crypto.h"

namespace tovr::wallet {
namespace {

constexpr std::size_t kEd25519KeySize = 32;
constexpr std::size_t kEd25519SignatureSize = 64;

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// Ed25519 hashes internally, so the digest arguments of the init are null and the message is
// verified in one call. A key or signature of the wrong decoded length is refused before OpenSSL
// sees it, and any OpenSSL failure returns false instead of throwing.
bool signature_verifies(std::string_view bytes, std::u16string_view signature_b64,
                        std::u16string_view public_key_b64) {
  const std::string raw_key = service::base64_decode(public_key_b64);
  const std::string signature = service::base64_decode(signature_b64);
  if (raw_key.size() != kEd25519KeySize || signature.size() != kEd25519SignatureSize) return false;
  std::unique_ptr<EVP_PKEY, PkeyFree> key(EVP_PKEY_new_raw_public_key(
      EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(raw_key.data()),
      raw_key.size()));
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!key || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
    return false;
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                          signature.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                          bytes.size()) == 1;
}

// The size check comes first because CRYPTO_memcmp compares a fixed count of bytes; the comparison
// then takes the same time wherever the texts differ.
bool same_secret_text(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

void InvalidUpdateImage::fill_message(std::u16string& message) const {
  message = u"Downloaded update image is invalid";
}

UpdateImageDigest read_update_digest(const service::JsonObject& answer) {
  return {answer.get_text(update_key::kSha256), answer.get_text(update_key::kSignature),
          answer.get_text(update_key::kVersion), answer.get_text(update_key::kSize),
          answer.get_text(update_key::kManifestSignature)};
}

void write_update_digest(const UpdateImageDigest& digest, service::JsonObject& object) {
  object.set_text(update_key::kSha256, digest.sha256);
  object.set_text(update_key::kSignature, digest.signature);
  object.set_text(update_key::kVersion, digest.version);
  object.set_text(update_key::kSize, digest.size);
  object.set_text(update_key::kManifestSignature, digest.manifest_signature);
}

bool update_manifest_verifies(const UpdateImageDigest& promised, std::u16string_view public_key,
                              std::u16string_view application_key) {
  // The version, digest and size must have been signed together for this application: the
  // image's own signature says nothing about which version it is.
  const std::optional<std::string> manifest =
      update_manifest_text(to_system_utf8(application_key), to_system_utf8(promised.version),
                           to_system_utf8(promised.sha256), to_system_utf8(promised.size));
  return manifest && signature_verifies(*manifest, promised.manifest_signature, public_key);
}

UpdateImageStream::UpdateImageStream(const UpdateImageDigest& promised)
    : sha256_(to_system_utf8(promised.sha256)) {
  const std::string size = to_system_utf8(promised.size);
  // Parsing into uint64 means a sign, leading spaces, trailing text such as "12k" or a value above
  // 2^64-1 all fail, and so does an empty text.
  const auto [end, error] = std::from_chars(size.data(), size.data() + size.size(), size_);
  if (size.empty() || error != std::errc() || end != size.data() + size.size())
    throw InvalidUpdateImage();
}

void UpdateImageStream::add(const char* data, std::size_t length) {
  // Written as a subtraction so it cannot overflow: received_ never exceeds size_, so size_ -
  // received_ is the room left. For example, with size 100 and 90 received, a 20-byte chunk fails
  // before it is hashed.
  if (length > size_ - received_) throw InvalidUpdateImage();
  received_ += length;
  hash_.update(data, length);
}

void UpdateImageStream::finish() {
  // Both tests are needed: the count catches an image that stopped short or had nothing more, and
  // the hash catches a different image of the same size.
  if (received_ != size_ || !same_secret_text(Hash::hex(hash_.final()), sha256_))
    throw InvalidUpdateImage();
}

bool update_image_is_genuine(std::string_view bytes, const UpdateImageDigest& promised,
                             std::u16string_view public_key, std::u16string_view application_key) {
  if (!update_manifest_verifies(promised, public_key, application_key)) return false;
  Hash sha(Hash::Mode::Sha256);
  sha.update(bytes);
  if (!same_secret_text(Hash::hex(sha.final()), to_system_utf8(promised.sha256))) return false;
  return signature_verifies(bytes, promised.signature, public_key);
}

void verify_update_image(const std::u16string& path, const UpdateImageDigest& promised,
                         std::u16string_view public_key, std::u16string_view application_key) {
  if (!update_manifest_verifies(promised, public_key, application_key)) throw InvalidUpdateImage();
  UpdateImageStream image(promised);
  file::File in(path, file::File::Mode::kRead);
  char buffer[64 * 1024];
  for (;;) {
    const std::int32_t n = in.read(buffer, sizeof buffer);
    // A read of 0 is the end of the file. A negative result also stops the loop, and finish then
    // fails on the short count.
    if (n <= 0) break;
    image.add(buffer, static_cast<std::size_t>(n));
  }
  image.finish();
}

}  // namespace tovr::wallet
