#pragma once
// Test-side builders and decoders of database streams, written directly on OpenSSL and zlib so
// that the stream stages are checked against an independent implementation of the layout.
#include <cstdint>
#include <string>

#include "wallet/crypto.h"
#include "wallet/store.h"

namespace tovr::wallet::test {

/// Where two byte strings first differ, -1 when they are equal (a failure message that stays
/// short for large strings).
long mismatch_at(const std::string& a, const std::string& b);

/// AES-256-CBC of data (a multiple of 16 bytes), no padding, in one call.
std::string aes_cbc(const std::string& data, const Key& key, const std::string& iv, bool encrypt);
/// zlib at the default level / whole-stream inflate (throws std::runtime_error when damaged).
std::string deflate_text(const std::string& text);
std::string inflate_text(const std::string& zlib_stream);

/// The plain body: a prefix byte whose low 5 bits are prefix_length, that many filler bytes, the
/// key check, then the given bytes.
std::string plain_body(const std::string& after_check, int prefix_length = 3);
/// Header (magic, version, a fixed initialisation vector) and the encrypted body, zero-padded.
std::string make_stream(const std::string& body, const Key& key, std::uint16_t version = 17);
/// A whole stream whose text is given.
std::string stream_of_text(const std::string& text, const Key& key, std::uint16_t version = 17,
                           int prefix_length = 3);

/// A stream taken apart: the header fields and the decrypted body.
struct DecodedStream {
  std::uint16_t version = 0;
  std::string iv;
  std::string body;       // decrypted, with the zero padding
  int prefix_length = 0;  // bytes before the key check, the length byte included
  std::string key_check;
  std::string text;         // inflated
  std::size_t padding = 0;  // bytes after the zlib stream
};
DecodedStream decode_stream(const std::string& bytes, const Key& key);

/// Writes store with write_database_stream into memory / reads bytes into a fresh store.
std::string write_to_bytes(const DatabaseStore& store, const Key& key);
DatabaseStore read_from_bytes(const std::string& bytes, const Key& key);

/// What reading bytes ends in: "ok", or the class name, then "/" and the code, or ": " and the
/// message when there is no code. Standard exceptions are converted to StdError first.
std::string read_outcome(const std::string& bytes, const Key& key);

}  // namespace tovr::wallet::test
