// The pieces of the update path that need no thread: version numbers, download progress texts
// and the check of a downloaded image.
#include <gtest/gtest.h>

#include "core/file.h"
#include "core/text.h"
#include "session/auto_update_thread.h"
#include "session/update_image.h"
#include "session/version_number.h"
#include "support/temp_dir.h"
#include "update_signing.h"

namespace tovr::wallet {
namespace {

using test::kAppKey;
using test::published;
using test::sha256_hex;
using test::SigningKey;

// version_number weighs the three leading components as major × 50,000,000 + minor × 5,000 +
// patch. So 1.0.10 gives 50,000,010 and 2.5 gives 100,025,000. normalize_version writes the same
// three numbers without leading zeros.
TEST(VersionNumber, ComponentsAndOrder) {
  struct Case {
    std::u16string text;
    std::uint64_t number;
    std::u16string normalized;
  };
  // A missing component counts as 0, letters after a component's digits are dropped, and an empty
  // text gives 0.0.0.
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
  // The patch weight of 1 and the minor weight of 5,000 keep 1.0.4999 just below 1.1.0.
  EXPECT_GT(version_number(u"1.0.10"), version_number(u"1.0.9"));
  EXPECT_GT(version_number(u"1.1.0"), version_number(u"1.0.4999"));
  // 85.9999.4999 is 4,299,999,999, one below 86.0.0. Both are past 32 bits, yet they must still
  // compare in order.
  EXPECT_GT(version_number(u"86.0.0"), version_number(u"85.9999.4999"));
}

// The ratio is received × 1024 / length, so 512 of 2048 gives 256. A length of 0 means unknown:
// the text then shows only the received count and the ratio is -1.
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

// Each case departs from an honest answer in one respect, and only the untouched case verifies.
// The image signature covers the bytes, and the manifest signature covers application key,
// version, digest and size.
TEST(UpdateImage, OnlyTheSignedBytesAndVersionVerify) {
  const SigningKey key, other;
  const std::string image = "installer bytes \x01\x02\x03";
  const UpdateImageDigest good = published(key, image);
  std::string changed = image;
  // Flips the lowest bit of the fourth byte, the smallest possible change.
  changed[3] ^= 1;
  // Edits a copy of the honest answer, so good stays intact for the other cases.
  auto with = [&](auto change) {
    UpdateImageDigest d = good;
    change(d);
    return d;
  };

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
      {"changed, with its own digest", changed,
       with([&](UpdateImageDigest& d) { d.sha256 = sha256_hex(changed); }), key.public_key, false},
      {"signed by another key", image,
       with([&](UpdateImageDigest& d) { d.signature = other.sign(image); }), key.public_key, false},
      {"verified with another key", image, good, other.public_key, false},
      {"no public key configured", image, good, u"", false},
      {"no signature", image, with([](UpdateImageDigest& d) { d.signature.clear(); }),
       key.public_key, false},
      {"no digest", image, with([](UpdateImageDigest& d) { d.sha256.clear(); }), key.public_key,
       false},
      {"short key", image, good, key.public_key.substr(0, 20), false},
      // An old genuine image announced as a newer version: its manifest names its own version.
      {"older image as a newer version", image, with([&](UpdateImageDigest& d) {
         // This manifest was signed for 1.0.0 over the same digest and size, while version still
         // claims 2.0.0.
         d.manifest_signature = published(key, image, u"1.0.0").manifest_signature;
       }),
       key.public_key, false},
      {"version changed", image, with([](UpdateImageDigest& d) { d.version = u"2.0.1"; }),
       key.public_key, false},
      {"size changed", image, with([](UpdateImageDigest& d) { d.size = u"99"; }), key.public_key,
       false},
      {"manifest of another application", image, with([&](UpdateImageDigest& d) {
         // Everything matches except the application key inside the signed manifest.
         d.manifest_signature =
             published(key, image, u"2.0.0", u"SomeOtherApplicationKey0000").manifest_signature;
       }),
       key.public_key, false},
      {"manifest signed by another key", image, with([&](UpdateImageDigest& d) {
         d.manifest_signature = published(other, image).manifest_signature;
       }),
       key.public_key, false},
      {"image signature as manifest signature", image,
       with([&](UpdateImageDigest& d) { d.manifest_signature = d.signature; }), key.public_key,
       false},
      {"no manifest signature", image,
       with([](UpdateImageDigest& d) { d.manifest_signature.clear(); }), key.public_key, false},
      {"malformed version", image, with([](UpdateImageDigest& d) { d.version = u"2.0.0\n"; }),
       key.public_key, false},
  };
  // Unless a case says otherwise, every manifest from published() was signed for kAppKey.
  for (const Case& c : cases)
    EXPECT_EQ(update_image_is_genuine(c.bytes, c.promised, c.public_key, kAppKey), c.genuine)
        << c.what;
  // The honest answer is refused when the checker expects another application's key.
  EXPECT_FALSE(
      update_image_is_genuine(image, good, key.public_key, u"SomeOtherApplicationKey0000"));
}

// verify_update_image reads the file itself. It reports a refused image as WalletError, while a
// file that cannot be read surfaces as file::FileError.
TEST(UpdateImage, RefusedFileThrowsInvalidUpdateImage) {
  const SigningKey key;
  tovr::test::TempDir dir;
  const std::string image = "the image";
  const UpdateImageDigest good = published(key, image);

  tovr::test::write_file(dir.file("ok.run"), image);
  EXPECT_NO_THROW(verify_update_image(dir.file16("ok.run"), good, key.public_key, kAppKey));

  // One extra byte makes the file differ from good in both size and digest.
  tovr::test::write_file(dir.file("bad.run"), image + "!");
  try {
    verify_update_image(dir.file16("bad.run"), good, key.public_key, kAppKey);
    ADD_FAILURE() << "a changed image was accepted";
  } catch (const WalletError& e) {
    EXPECT_EQ(e.code(), u"InvalidUpdateImage");
    EXPECT_EQ(e.message(), u"Downloaded update image is invalid");
  }
  EXPECT_THROW(verify_update_image(dir.file16("missing.run"), good, key.public_key, kAppKey),
               file::FileError);
}

}  // namespace
}  // namespace tovr::wallet
