#pragma once
// The database stream: the byte form of a DatabaseStore, used for wallet.db and for the blob
// that server sync uploads and downloads. Layout (docs/wallet-format.md):
//   magic BE 72 9B 87 | format version (2 bytes, little-endian) | initialisation vector (16)
//   | AES-256-CBC body: random byte R, R & 0x1F random bytes, key check (4), zlib text, zeros.
#include <cstdint>
#include <optional>

#include "core/block_io.h"
#include "wallet/crypto.h"
#include "wallet/store.h"

namespace tovr::wallet {

inline constexpr unsigned char kStreamMagic[4] = {0xBE, 0x72, 0x9B, 0x87};
/// The format version every writer puts, except for a stream that carries a previous key.
inline constexpr std::uint16_t kStreamFormatVersion = 17;
/// The format version of a stream whose property line also carries the master key from before
/// the last master-password change ("previous_key"). Only a wallet's own file carries it, inside
/// the encrypted text; streams for a sync peer never do.
inline constexpr std::uint16_t kStreamFormatWithPreviousKey = 18;
/// Streams of this format version or above come from a newer writer and are refused.
inline constexpr std::uint16_t kFirstUnknownFormatVersion = 32;
inline constexpr std::int32_t kStreamHeaderSize = 22;
/// The fixed value after the random prefix that tells a right key from a wrong one.
inline constexpr unsigned char kKeyCheck[4] = {0x7C, 0x3A, 0xE5, 0x19};

/// Writes the whole stream of store into sink under key, with a fresh initialisation vector
/// and random prefix; with previous_key, the stream carries that key too (format version 18).
/// Errors of the sink, the cipher (OSError) and zlib pass through.
void write_database_stream(BlockIO& sink, const Key& key, const DatabaseStore& store,
                           const Key* previous_key = nullptr);

/// Reads a whole stream from source into store (normally empty; its lists are appended to as
/// lines are read, so after a failure it holds what was read and must be discarded). Lines of
/// format versions 15 and 16 are upgraded. Errors:
///  - WalletError "InvalidDatabase": the header is short or its magic differs, nothing follows
///    the header, or the second text line is not "=";
///  - WalletError "HigherVersion": format version 32 or above;
///  - WalletError "InvalidKey": the random prefix or key check is short or wrong;
///  - service::ClientError: the property line is not a JSON object;
///  - StreamFailure (a std::ios_base::failure, "ios_base::failbit set"): the text ends before
///    the last list's closing "=";
///  - zlib::ZipError "DataError" / "OtherError", OutOfMemory: damaged compressed data;
///  - InternalError "No more data in ZipGet::read()": the ciphertext ends inside the zlib stream;
///  - errors of the source.
/// With previous_key, it receives the previous key a stream of format version 18 or later
/// carries (nullopt when none); a carried key that is not 32 bytes of base64 is
/// "InvalidDatabase". Without, a carried key is ignored.
void read_database_stream(BlockIO& source, const Key& key, DatabaseStore& store,
                          std::optional<Key>* previous_key = nullptr);

}  // namespace tovr::wallet
