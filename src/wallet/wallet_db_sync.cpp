// WalletDB: the steps sync runs on the database's thread (snapshot, merged content, renumbering).
#include "core/errors.h"
#include "wallet/wallet_db.h"

namespace tovr::wallet {

namespace {
bool same_state(const DatabaseStore& a, const DatabaseStore& b) {
  return a.version == b.version && a.modified == b.modified;
}

// The new id for a pending id through map (pending position -> new id); false when the position
// lies outside the map.
bool map_pending(std::int32_t& id, const std::vector<std::int32_t>& map) {
  std::size_t position = static_cast<std::uint32_t>(id) & ~kPendingBit;
  if (position >= map.size()) return false;
  id = map[position];
  return true;
}
}  // namespace

void WalletDB::copy_store_if_unchanged(DatabaseStore& copy) const {
  if (!same_state(store_, copy)) throw WalletError(u"DatabaseModified");
  copy = store_;
}

void WalletDB::apply_merged_store(DatabaseStore& merged, const std::vector<std::int32_t>& type_map,
                                  const std::vector<std::int32_t>& record_map) {
  if (!same_state(store_, merged)) throw WalletError(u"DatabaseModified");
  store_ = merged;
  touch();
  merged.version = store_.version;
  merged.modified = store_.modified;
  bool renumbered = renumber_live_objects(type_map, record_map);
  notify(renumbered ? kTypesChanged | kRecordsChanged : kEverythingChanged);
}

bool WalletDB::renumber_live_objects(const std::vector<std::int32_t>& type_map,
                                     const std::vector<std::int32_t>& record_map) {
  for (Kind kind : {kTypes, kRecords}) {
    const auto& map = kind == kTypes ? type_map : record_map;
    for (WalletObj* obj : cache(kind).live_set()) {
      if (is_pending_id(obj->id_) && !map_pending(obj->id_, map)) return false;
      if (kind == kRecords) {
        auto* record = static_cast<Record*>(obj);
        if (is_pending_id(record->type_id_) && !map_pending(record->type_id_, type_map))
          return false;
      }
    }
  }
  return true;
}

}  // namespace tovr::wallet
