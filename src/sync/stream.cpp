#include "sync/stream.h"

#include <algorithm>
#include <limits>

#include "core/errors.h"
#include "core/memdata.h"
#include "core/text.h"
#include "sync/errors.h"
#include "wallet/db_stream.h"

namespace tovr::sync {

namespace {
void read_stream(std::string_view bytes, const wallet::Key& key, wallet::DatabaseStore& store) {
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    throw wallet::WalletError(wallet::error_code::kInvalidDatabase);
  MemData source(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  convert_std_errors([&] { wallet::read_database_stream(source, key, store); });
}
}  // namespace

void check_stream_size(std::int64_t bytes, std::size_t limit) {
  if (bytes > static_cast<std::int64_t>(limit))
    throw SyncError(error_code::kSyncDataTooLarge, to_decimal_signed(bytes));
}

std::size_t chunk_length(std::size_t offset, std::size_t total, bool with_server) {
  if (offset >= total) return 0;
  std::size_t limit = with_server   ? kServerChunkBytes
                      : offset == 0 ? kRelayFirstChunkBytes
                                    : kRelayChunkBytes;
  return std::min(limit, total - offset);
}

std::string encode_database(const wallet::DatabaseStore& store, const wallet::Key& key) {
  // Claimed ids belong to this device's wallet file: a peer never gets them. (A sync settles any
  // claim before it takes its snapshot, so the copy is not made in practice.)
  if (store.has_claimed_ids()) {
    wallet::DatabaseStore content = store;
    for (auto& claimed : content.claimed) claimed.clear();
    return encode_database(content, key);
  }
  MemData sink;
  convert_std_errors([&] { wallet::write_database_stream(sink, key, store); });
  return std::string(sink.view());
}

void decode_database(std::string_view bytes, const wallet::Key& key, SyncSnapshot& snapshot) {
  wallet::DatabaseStore read;
  read_stream(bytes, key, read);
  for (auto& claimed : read.claimed) claimed.clear();  // a peer's claims are not this wallet's
  read.version = snapshot.store.version;
  read.modified = snapshot.store.modified;
  snapshot.store = std::move(read);
}

}  // namespace tovr::sync
