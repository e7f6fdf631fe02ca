#pragma once
// The database stream as sync moves it: one block of bytes in memory, cut into chunks by the
// sender and joined again by the receiver.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "sync/snapshot.h"
#include "wallet/crypto.h"

namespace tovr::sync {

/// Chunk lengths: with the server every chunk is 24 576 bytes; through the relay the first chunk
/// is 450 bytes (an answer to stand out early) and later ones 6 144.
inline constexpr std::size_t kServerChunkBytes = 24576;
inline constexpr std::size_t kRelayFirstChunkBytes = 450;
inline constexpr std::size_t kRelayChunkBytes = 6144;

/// The largest database stream a sync takes from its peer by default: the service's limit for an
/// account's copy (64 MiB). A peer that announces or sends more ends the sync with WalletError
/// "SyncDataTooLarge" before the bytes are kept.
inline constexpr std::size_t kMaxStreamBytes = std::size_t{64} << 20;

/// Throws WalletError "SyncDataTooLarge" (the byte count as detail) when bytes exceeds limit.
void check_stream_size(std::int64_t bytes, std::size_t limit);

/// The length of the chunk that starts at offset (0 for the first chunk) of a stream of total
/// bytes; 0 once offset reaches total.
std::size_t chunk_length(std::size_t offset, std::size_t total, bool with_server);

/// The database stream of store, encrypted under key. Errors of the stream writer pass through.
std::string encode_database(const wallet::DatabaseStore& store, const wallet::Key& key);

/// Reads a received stream into snapshot's lists with key. The snapshot keeps its version and
/// modified (those of the live database it stands for); its lists are replaced only when the
/// whole stream was read. Errors as read_database_stream (WalletError "InvalidKey" for another
/// key); a failure of the standard streams comes as StdError.
void decode_database(std::string_view bytes, const wallet::Key& key, SyncSnapshot& snapshot);

}  // namespace tovr::sync
