// The cipher and compression stages on their own, against OpenSSL and zlib used directly.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/memdata.h"
#include "core/text.h"
#include "stream_fixtures.h"
#include "wallet/cipher_io.h"
#include "wallet/zip_stream.h"

namespace tovr::wallet {
namespace {

// Turns each pair of hexadecimal digits into one byte; a lone trailing digit is dropped because
// the loop needs both characters of a pair, and std::stoi throws when a pair does not start with a
// hexadecimal digit.
std::string from_hex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

// Copies the bytes into a zeroed key, so fewer bytes leave the rest zero; more bytes than the key
// holds would write past it, since std::copy checks no bounds.
Key key_of(const std::string& bytes) {
  Key k{};
  std::copy(bytes.begin(), bytes.end(), k.begin());
  return k;
}

// The same seed always gives the same text: roughly one character in seven is a line feed and the
// rest are lower-case letters, which compresses well without being trivial.
std::string random_text(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(size, '\0');
  for (auto& c : s) c = static_cast<char>(rng() % 7 == 0 ? '\n' : 'a' + rng() % 26);
  return s;
}

// Writes data in pieces whose sizes cycle through pieces, each cut to what is left, so writes
// straddle block and chunk boundaries; finish then flushes the last partial block. Empty data
// skips the loop, but otherwise pieces must not be empty, as it is indexed modulo its size.
std::string encrypt_in_pieces(const std::string& data, const Key& key, const std::string& iv,
                              const std::vector<std::size_t>& pieces) {
  MemData sink;
  CipherIO cipher;
  cipher.setup(true, &sink, key, reinterpret_cast<const unsigned char*>(iv.data()));
  std::size_t at = 0;
  for (std::size_t i = 0; at < data.size(); ++i) {
    std::size_t n = std::min(pieces[i % pieces.size()], data.size() - at);
    cipher.write(data.data() + at, static_cast<std::int32_t>(n));
    at += n;
  }
  cipher.finish();
  return std::string(sink.view());
}

TEST(CipherIO, KnownAnswerAes256Cbc) {
  // NIST SP 800-38A, F.2.5 CBC-AES256.Encrypt, first block.
  Key key = key_of(from_hex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4"));
  std::string iv = from_hex("000102030405060708090a0b0c0d0e0f");
  // One 16-byte write is a whole block, so the output is exactly the single block of the published
  // vector.
  std::string out = encrypt_in_pieces(from_hex("6bc1bee22e409f96e93d7e117393172a"), key, iv, {16});
  EXPECT_EQ(Hash::hex(out), "f58c4c04d6e5f1ba779eabfb5f7bfbd6");
}

TEST(CipherIO, ChainRunsAcrossChunksAndPadsWithZeros) {
  const Key key = derive_key(u"chunks");
  const std::string iv = "fedcba9876543210";
  struct Case {
    std::size_t size;
    std::vector<std::size_t> pieces;
  };
  const Case cases[] = {
      {37, {37}},        // a 37-byte body gives 48 bytes
      {37, {1, 5, 31}},  //
      {16, {16}},        // whole blocks get no padding
      {CipherIO::kChunkSize, {CipherIO::kChunkSize}},
      {CipherIO::kChunkSize + 1, {7, 1000, 65537}},
      {300'001, {CipherIO::kChunkSize * 2 + 3, 13}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    std::string data = random_text(c.size, static_cast<unsigned>(c.size));
    // Zero bytes up to the next multiple of 16: 37 % 16 = 5 adds 11 zeros for 48 bytes, while 16
    // adds none because of the outer % 16.
    std::string padded = data + std::string((16 - c.size % 16) % 16, '\0');
    std::string cipher = encrypt_in_pieces(data, key, iv, c.pieces);
    ASSERT_EQ(cipher.size(), padded.size());
    // Matching OpenSSL's one-call result shows that the chaining value carries across separate
    // writes and internal chunks.
    EXPECT_EQ(test::mismatch_at(cipher, test::aes_cbc(padded, key, iv, true)), -1);

    // Reading back in odd pieces gives the data and the zero padding.
    MemData source(cipher.data(), static_cast<std::int32_t>(cipher.size()));
    CipherIO reader;
    reader.setup(false, &source, key, reinterpret_cast<const unsigned char*>(iv.data()));
    std::string back;
    char buf[4099];
    // The request size runs from 1 to 4098 as the text grows, so reads fall at every alignment
    // against blocks and chunks; buf has room for the largest request, and the loop ends at the
    // first read that gives 0 or less.
    for (std::int32_t n;
         (n = reader.read(buf, 1 + static_cast<std::int32_t>(back.size() % 4098))) > 0;)
      back.append(buf, static_cast<std::size_t>(n));
    EXPECT_EQ(test::mismatch_at(back, padded), -1);
  }
  // With no bytes written, finish adds no padding block.
  EXPECT_EQ(encrypt_in_pieces("", key, iv, {1}), "");
}

TEST(CipherIO, NoIvMeansZeroIvAndASecondSetupStartsAfresh) {
  const Key key = derive_key(u"k");
  const std::string data(32, 'x');
  MemData a;
  CipherIO cipher;
  // This setup with another key and vector, and the junk write after it, must leave no trace once
  // setup is called again.
  cipher.setup(true, &a, derive_key(u"other"),
               reinterpret_cast<const unsigned char*>("0123456789abcdef"));
  cipher.write("junk", 4);
  cipher.setup(true, &a, key);
  cipher.write(data.data(), 32);
  cipher.finish();
  // The second setup passes no vector, so the expected output uses sixteen zero bytes as the
  // vector.
  EXPECT_EQ(std::string(a.view()), test::aes_cbc(data, key, std::string(16, '\0'), true));
}

TEST(CipherIO, DamagedLengthIsCompletedWithZeroBytes) {
  const Key key = derive_key(u"k");
  std::string cipher = test::aes_cbc(std::string(32, 'y'), key, std::string(16, '\0'), true);
  cipher.resize(20);  // a source that is not a whole number of blocks
  MemData source(cipher.data(), 20);
  CipherIO reader;
  reader.setup(false, &source, key);
  char buf[64];
  // Twenty bytes are one whole block and four bytes of a second; the read still gives two blocks,
  // and only the first, which is intact, is checked against the plaintext.
  EXPECT_EQ(reader.read(buf, 64), 32);
  EXPECT_EQ(std::string(buf, 16), std::string(16, 'y'));
}

// Writes the text in equal pieces with a shorter last one; an empty text writes nothing before
// finish ends the stream.
std::string zip(const std::string& text, std::size_t piece) {
  MemData sink;
  zlib::ZipPut put;
  put.attach(&sink);
  for (std::size_t at = 0; at < text.size(); at += piece)
    put.write(text.data() + at, static_cast<std::int32_t>(std::min(piece, text.size() - at)));
  put.finish();
  return std::string(sink.view());
}

TEST(Zip, DeflatesAtTheDefaultLevelAndInflatesBack) {
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{200'000}}) {
    SCOPED_TRACE(size);
    std::string text = random_text(size, 7);
    std::string packed = zip(text, 777);
    EXPECT_EQ(test::mismatch_at(packed, test::deflate_text(text)), -1);  // as one-call compression

    // The bytes after the stream show that ZipGet stops at the stream's end, and the later read
    // keeps giving 0.
    std::string source_bytes = packed + "trailing bytes are never looked at";
    MemData source(source_bytes.data(), static_cast<std::int32_t>(source_bytes.size()));
    zlib::ZipGet get;
    get.attach(&source);
    std::string back;
    char buf[1000];
    for (std::int32_t n; (n = get.read(buf, sizeof buf)) > 0;)
      back.append(buf, static_cast<std::size_t>(n));
    EXPECT_EQ(test::mismatch_at(back, text), -1);
    EXPECT_EQ(get.read(buf, sizeof buf), 0);
  }
}

// Reads until a read gives 0 or less; a library Exception becomes its class name, code, message
// and detail joined by "/", so empty fields show as adjacent slashes.
std::string unzip_outcome(const std::string& packed) {
  MemData source(packed.data(), static_cast<std::int32_t>(packed.size()));
  zlib::ZipGet get;
  get.attach(&source);
  char buf[4096];
  try {
    while (get.read(buf, sizeof buf) > 0) {
    }
    return "ok";
  } catch (const Exception& e) {
    return to_system_utf8(std::u16string(e.class_name()) + u"/" + e.code() + u"/" + e.message() +
                          u"/" + e.detail());
  }
}

TEST(Zip, FailuresBecomeErrors) {
  const std::string good = test::deflate_text(random_text(5000, 3));
  std::string damaged = good;
  damaged[0] = '\x79';  // not a zlib header
  std::string corrupt_block = good;
  corrupt_block[2] = static_cast<char>(corrupt_block[2] ^ 0x06);  // an invalid block type
  // CMF/FLG of a stream that asks for a preset dictionary, then its dictionary id.
  const std::string needs_dictionary = std::string("\x78\xbb\x00\x00\x00\x01", 6) + good.substr(2);

  EXPECT_EQ(unzip_outcome(good), "ok");
  EXPECT_EQ(unzip_outcome(damaged), "ZipError/DataError/zlib data is corrupt/");
  EXPECT_EQ(unzip_outcome(corrupt_block), "ZipError/DataError/zlib data is corrupt/");
  // A stream cut short runs out of source bytes before its end, which ZipGet reports as an
  // InternalError, not a ZipError.
  EXPECT_EQ(unzip_outcome(good.substr(0, good.size() / 2)),
            "InternalError//No more data in ZipGet::read()/");
  EXPECT_EQ(unzip_outcome(""), "InternalError//No more data in ZipGet::read()/");
  // The detail holds zlib's return code; Z_NEED_DICT is 2 in zlib.h.
  EXPECT_EQ(unzip_outcome(needs_dictionary), "ZipError/OtherError/zlib error/2");
}

TEST(Zip, UseBeforeAttachIsAnInternalError) {
  zlib::ZipPut put;
  zlib::ZipGet get;
  // The unary + turns each lambda into a plain function pointer, so all three share one type in
  // the list; each action on an unattached object must throw an InternalError whose full text is
  // only its class name.
  for (auto action : {+[](zlib::ZipPut&p, zlib::ZipGet&) {
                        char x = 0;
                        p.write(&x, 1);
                      },
                      +[](zlib::ZipPut&p, zlib::ZipGet&) { p.finish(); },
                      +[](zlib::ZipPut&, zlib::ZipGet&g) {
                        char x;
                        g.read(&x, 1);
                      }}) {
    try {
      action(put, get);
      ADD_FAILURE() << "no error";
    } catch (const InternalError& e) {
      EXPECT_EQ(e.full_text(), u"InternalError");
    }
  }
}

}  // namespace
}  // namespace tovr::wallet
