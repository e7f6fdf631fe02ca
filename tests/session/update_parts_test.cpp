// The pieces of the update path that need no thread: version numbers, download progress texts
// and the check of a downloaded image.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <memory>

#include "core/base64.h"
#include "core/file.h"
#include "core/text.h"
#include "session/auto_update_thread.h"
#include "session/update_image.h"
#include "session/version_number.h"
#include "support/temp_dir.h"
#include "wallet/crypto.h"

namespace tovr::wallet {
namespace {

TEST(VersionNumber, ComponentsAndOrder) {
  struct Case {
    std::u16string text;
    std::uint64_t number;
    std::u16string normalized;
  };
  const Case cases[] = {
      {u"1.0.10", 50'000'010, u"1.0.10"},
      {u"1.0.9", 50'000'009, u"1.0.9"},
      {u"1.1.0", 50'005'000, u"1.1.0"},
      {u"1.0.4999", 50'004'999, u"1.0.4999"},
      {u"01.02.003.7", 50'010'003, u"1.2.3"},  // a fourth component is ignored
      {u"2.5", 100'025'000, u"2.5.0"},
      {u"", 0, u"0.0.0"},
      {u"3.1beta.2", 150'005'002, u"3.1.2"},
      {u"86.0.0", 4'300'000'000, u"86.0.0"},  // beyond 32 bits: still larger than 85.x
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(to_system_utf8(c.text));
    EXPECT_EQ(version_number(c.text), c.number);
    EXPECT_EQ(normalize_version(c.text), c.normalized);
  }
  EXPECT_GT(version_number(u"1.0.10"), version_number(u"1.0.9"));
  EXPECT_GT(version_number(u"1.1.0"), version_number(u"1.0.4999"));
  EXPECT_GT(version_number(u"86.0.0"), version_number(u"85.9999.4999"));
}

TEST(DownloadProgress, TextsAndRatios) {
  struct Case {
    std::uint32_t received, length;
    std::u16string text;
    std::int32_t ratio;
  };
  const Case cases[] = {
      {0, 0, u"Downloading (0)", -1},
      {70'000, 0, u"Downloading (70000)", -1},
      {512, 2048, u"Downloading (512/2048)", 256},
      {2048, 2048, u"Downloading (2048/2048)", 1024},
      // The product needs 64 bits.
      {4'000'000'000u, 4'000'000'000u, u"Downloading (4000000000/4000000000)", 1024},
  };
  for (const Case& c : cases) {
    const DownloadProgress p = download_progress(c.received, c.length);
    EXPECT_EQ(p.text, c.text);
    EXPECT_EQ(p.ratio, c.ratio);
  }
}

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

std::u16string sha256_hex(std::string_view bytes) {
  Hash h(Hash::Mode::Sha256);
  h.update(bytes);
  return widen(Hash::hex(h.final()));
}

TEST(UpdateImage, OnlyTheSignedBytesVerify) {
  const SigningKey key, other;
  const std::string image = "installer bytes \x01\x02\x03";
  const UpdateImageDigest good{sha256_hex(image), key.sign(image)};
  std::string changed = image;
  changed[3] ^= 1;

  struct Case {
    const char* what;
    std::string bytes;
    UpdateImageDigest promised;
    std::u16string public_key;
    bool genuine;
  };
  const Case cases[] = {
      {"genuine", image, good, key.public_key, true},
      {"one bit changed", changed, good, key.public_key, false},
      {"changed, with its own digest",
       changed,
       {sha256_hex(changed), good.signature},
       key.public_key,
       false},
      {"signed by another key", image, {good.sha256, other.sign(image)}, key.public_key, false},
      {"verified with another key", image, good, other.public_key, false},
      {"no public key configured", image, good, u"", false},
      {"no signature", image, {good.sha256, u""}, key.public_key, false},
      {"no digest", image, {u"", good.signature}, key.public_key, false},
      {"short key", image, good, key.public_key.substr(0, 20), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(update_image_is_genuine(c.bytes, c.promised, c.public_key), c.genuine) << c.what;
}

TEST(UpdateImage, RefusedFileIsDeleted) {
  const SigningKey key;
  test::TempDir dir;
  const std::string image = "the image";
  const UpdateImageDigest good{sha256_hex(image), key.sign(image)};

  test::write_file(dir.file("ok.run"), image);
  EXPECT_NO_THROW(verify_update_image(dir.file16("ok.run"), good, key.public_key));
  EXPECT_TRUE(file::file_exists(dir.file16("ok.run")));

  test::write_file(dir.file("bad.run"), image + "!");
  try {
    verify_update_image(dir.file16("bad.run"), good, key.public_key);
    ADD_FAILURE() << "a changed image was accepted";
  } catch (const WalletError& e) {
    EXPECT_EQ(e.code(), u"InvalidUpdateImage");
    EXPECT_EQ(e.message(), u"Downloaded update image is invalid");
  }
  EXPECT_FALSE(file::file_exists(dir.file16("bad.run")));
}

}  // namespace
}  // namespace tovr::wallet
