/*
 * Builds and takes apart database streams by calling OpenSSL and zlib directly, so the library's
 * stages can be checked against a separate path. A stream is built from the inside out:
 * deflate_text compresses the text, plain_body puts the length byte, filler and key check in front
 * of it, and make_stream zero-pads, encrypts with a fixed vector and puts magic and version first.
 * decode_stream undoes those steps in reverse, and the write and read helpers run the library's
 * own stream functions on memory for comparison.
 */
#include "stream_fixtures.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "core/errors.h"
#include "core/memdata.h"
#include "core/text.h"
#include "wallet/db_stream.h"

namespace tovr::wallet::test {

// Gives the first index that differs, or the shorter length when one string starts the other;
// "abc" against "abd" gives 2, and so does "ab" against "abc".
long mismatch_at(const std::string& a, const std::string& b) {
  if (a == b) return -1;
  auto m = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  return static_cast<long>(m.first - a.begin());
}

// With padding off, data must already be whole 16-byte blocks, and the update call then emits
// every byte, which the check on n confirms. The context is freed before any throw.
std::string aes_cbc(const std::string& data, const Key& key, const std::string& iv, bool encrypt) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  std::string out(data.size(), '\0');
  int n = 0;
  bool ok = EVP_CipherInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key.data(),
                              reinterpret_cast<const unsigned char*>(iv.data()), encrypt) == 1 &&
            EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
            EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                             reinterpret_cast<const unsigned char*>(data.data()),
                             static_cast<int>(data.size())) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok || n != static_cast<int>(data.size())) throw std::runtime_error("aes_cbc failed");
  return out;
}

std::string deflate_text(const std::string& text) {
  // compressBound sizes the buffer for the worst case, and the string is then cut to the length
  // compress2 reports.
  uLongf length = compressBound(text.size());
  std::string out(length, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &length,
                reinterpret_cast<const Bytef*>(text.data()), text.size(),
                Z_DEFAULT_COMPRESSION) != Z_OK)
    throw std::runtime_error("compress2 failed");
  out.resize(length);
  return out;
}

namespace {
// Inflates from the start of data; returns the text and how many input bytes the stream used.
std::string inflate_prefix(const std::string& data, std::size_t& used) {
  z_stream s{};
  if (inflateInit(&s) != Z_OK) throw std::runtime_error("inflateInit failed");
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  s.avail_in = static_cast<uInt>(data.size());
  std::string out;
  char chunk[4096];
  int rc;
  // Runs inflate into 4096-byte chunks while it keeps returning Z_OK; Z_STREAM_END ends the loop,
  // and so does any error, including running out of input. Each pass appends its output, the last
  // one included.
  do {
    s.next_out = reinterpret_cast<Bytef*>(chunk);
    s.avail_out = sizeof chunk;
    rc = inflate(&s, Z_NO_FLUSH);
    out.append(chunk, sizeof chunk - s.avail_out);
  } while (rc == Z_OK);
  // Only the consumed input is counted, so any padding after the zlib stream stays unread.
  used = data.size() - s.avail_in;
  inflateEnd(&s);
  if (rc != Z_STREAM_END) throw std::runtime_error("damaged zlib stream");
  return out;
}

const std::string kFixedIv = "0123456789abcdef";
}  // namespace

std::string inflate_text(const std::string& zlib_stream) {
  std::size_t used = 0;
  return inflate_prefix(zlib_stream, used);
}

std::string plain_body(const std::string& after_check, int prefix_length) {
  // The length byte comes first, then prefix_length filler bytes, so prefix_length must fit in 5
  // bits. For example, 3 gives 0xA3, and decode_stream reads 1 + (0xA3 & 0x1F) = 4 bytes before
  // the key check.
  std::string body(1, static_cast<char>(0xA0 | prefix_length));  // high bits are noise
  body.append(static_cast<std::size_t>(prefix_length), '\x5a');
  body.append(reinterpret_cast<const char*>(kKeyCheck), sizeof kKeyCheck);
  return body + after_check;
}

std::string make_stream(const std::string& body, const Key& key, std::uint16_t version) {
  // The header is 4 magic bytes, the version as two bytes with the low byte first, and the 16
  // vector bytes, 22 bytes in all, which is where decode_stream starts decrypting.
  std::string header(reinterpret_cast<const char*>(kStreamMagic), 4);
  header.push_back(static_cast<char>(version & 0xFF));
  header.push_back(static_cast<char>(version >> 8));
  header += kFixedIv;
  std::string padded = body;
  padded.append((16 - padded.size() % 16) % 16, '\0');
  return header + aes_cbc(padded, key, kFixedIv, true);
}

std::string stream_of_text(const std::string& text, const Key& key, std::uint16_t version,
                           int prefix_length) {
  return make_stream(plain_body(deflate_text(text), prefix_length), key, version);
}

DecodedStream decode_stream(const std::string& bytes, const Key& key) {
  // Sizes that are not the 22 header bytes plus whole blocks are refused here rather than being
  // handed to aes_cbc.
  if (bytes.size() < 22 || (bytes.size() - 22) % 16 != 0)
    throw std::runtime_error("not a whole number of cipher blocks");
  DecodedStream d;
  d.version = static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[4]) |
                                         static_cast<unsigned char>(bytes[5]) << 8);
  d.iv = bytes.substr(6, 16);
  d.body = aes_cbc(bytes.substr(22), key, d.iv, false);
  // With a body of no bytes, at throws std::out_of_range.
  d.prefix_length = 1 + (static_cast<unsigned char>(d.body.at(0)) & 0x1F);
  d.key_check = d.body.substr(static_cast<std::size_t>(d.prefix_length), 4);
  std::size_t used = 0;
  d.text = inflate_prefix(d.body.substr(static_cast<std::size_t>(d.prefix_length) + 4), used);
  // Whatever follows the zlib stream: the body without its prefix, key check and consumed bytes.
  d.padding = d.body.size() - static_cast<std::size_t>(d.prefix_length) - 4 - used;
  return d;
}

std::string write_to_bytes(const DatabaseStore& store, const Key& key) {
  MemData sink;
  write_database_stream(sink, key, store);
  return std::string(sink.view());
}

DatabaseStore read_from_bytes(const std::string& bytes, const Key& key) {
  MemData source(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  DatabaseStore store;
  read_database_stream(source, key, store);
  return store;
}

std::string read_outcome(const std::string& bytes, const Key& key) {
  try {
    convert_std_errors([&] { read_from_bytes(bytes, key); });
    return "ok";
  } catch (const Exception& e) {
    std::string out = to_system_utf8(e.class_name());
    // An empty code selects the message form.
    return e.code().empty() ? out + ": " + to_system_utf8(e.message())
                            : out + "/" + to_system_utf8(e.code());
  }
}

}  // namespace tovr::wallet::test
