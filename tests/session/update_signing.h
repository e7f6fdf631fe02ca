#pragma once
// Update images signed in the test: an Ed25519 key made on the spot and what an honest service
// answers about an image it published with it.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <memory>
#include <string>
#include <string_view>

#include "core/base64.h"
#include "core/text.h"
#include "core/update_manifest.h"
#include "session/update_image.h"
#include "wallet/crypto.h"

namespace tovr::wallet::test {

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

/// An Ed25519 key pair made for the test: base64 of the raw public key, and a signer.
class SigningKey {
 public:
  SigningKey() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")) {
    unsigned char raw[32];
    std::size_t size = sizeof raw;
    EXPECT_EQ(EVP_PKEY_get_raw_public_key(key_.get(), raw, &size), 1);
    public_key = service::base64_encode(raw, size);
  }
  std::u16string sign(std::string_view bytes) const {
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    unsigned char signature[64];
    std::size_t size = sizeof signature;
    EXPECT_EQ(EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get()), 1);
    EXPECT_EQ(EVP_DigestSign(ctx.get(), signature, &size,
                             reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()),
              1);
    return service::base64_encode(signature, size);
  }

  std::u16string public_key;

 private:
  std::unique_ptr<EVP_PKEY, PkeyFree> key_;
};

inline std::u16string sha256_hex(std::string_view bytes) {
  Hash h(Hash::Mode::Sha256);
  h.update(bytes);
  return widen(Hash::hex(h.final()));
}

inline constexpr std::u16string_view kAppKey = u"Zq3mWvR8kTn2Lp5Hx9Yc1Bd7Gf0";

/// What an honest service answers for image, published by key as version for kAppKey.
inline UpdateImageDigest published(const SigningKey& key, std::string_view image,
                                   std::u16string version = u"2.0.0",
                                   std::u16string_view app_key = kAppKey) {
  UpdateImageDigest d;
  d.sha256 = sha256_hex(image);
  d.signature = key.sign(image);
  d.version = std::move(version);
  d.size = to_decimal(static_cast<std::uint32_t>(image.size()));
  d.manifest_signature =
      key.sign(*update_manifest_text(to_system_utf8(app_key), to_system_utf8(d.version),
                                     to_system_utf8(d.sha256), to_system_utf8(d.size)));
  return d;
}

}  // namespace tovr::wallet::test
