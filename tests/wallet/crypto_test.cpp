/*
 * Checks the hash and key-derivation wrappers against fixed digests, including multi-part updates
 * and reuse after final(). derive_key is expected to equal the SHA-256 of the password's bytes,
 * with characters outside the basic plane encoded as two three-byte sequences. random_bytes is
 * checked only to give different output on two calls.
 */
#include "wallet/crypto.h"

#include <gtest/gtest.h>

namespace tovr::wallet {
namespace {

// Formats the raw key bytes with the same hex routine as the digests, so keys and digests compare
// as strings.
std::string hex(const Key& k) {
  return Hash::hex(std::string_view(reinterpret_cast<const char*>(k.data()), k.size()));
}

TEST(Crypto, KnownDigests) {
  Hash sha256;
  sha256.update("abc");
  EXPECT_EQ(Hash::hex(sha256.final()),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  Hash sha1(Hash::Mode::Sha1);
  sha1.update("ab");
  sha1.update("c");
  EXPECT_EQ(Hash::hex(sha1.final()), "a9993e364706816aba3e25717850c26c9cd0d89d");
  sha1.update("abc");  // reusable after final
  EXPECT_EQ(Hash::hex(sha1.final()), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(Crypto, DeriveKeyUsesTheWalletsUtf8Form) {
  EXPECT_EQ(hex(derive_key(u"abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Outside the basic plane: two three-byte sequences, not one four-byte sequence.
  Hash h;
  h.update("\xed\xa0\xbd\xed\xb8\x80");
  // derive_key must hash exactly the bytes fed to h above, not the usual four-byte UTF-8 form.
  EXPECT_EQ(hex(derive_key(u"\U0001F600")), Hash::hex(h.final()));
  // An empty password still gives a key, the digest of no input.
  EXPECT_EQ(hex(derive_key(u"")),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(Crypto, RandomBytesDiffer) {
  unsigned char a[32] = {}, b[32] = {};
  random_bytes(a, sizeof a);
  random_bytes(b, sizeof b);
  EXPECT_NE(std::string(reinterpret_cast<char*>(a), 32),
            std::string(reinterpret_cast<char*>(b), 32));
}

}  // namespace
}  // namespace tovr::wallet
