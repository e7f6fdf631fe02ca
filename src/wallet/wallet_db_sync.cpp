// WalletDB: the steps sync runs on the database's thread (snapshot, merged content, renumbering).
#include <algorithm>
#include <string>
#include <vector>

#include "core/errors.h"
#include "wallet/object_line.h"
#include "wallet/store_maintenance.h"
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

// map has one entry per pending line and each is -1 or an id of the committed list.
bool map_fits(const std::vector<std::int32_t>& map, std::size_t pending, std::size_t committed) {
  if (map.size() != pending) return false;
  return std::all_of(map.begin(), map.end(), [&](std::int32_t id) {
    return id == -1 || (id > 0 && static_cast<std::size_t>(id) <= committed);
  });
}
}  // namespace

void WalletDB::copy_store_if_unchanged(DatabaseStore& copy) const {
  if (!same_state(store_, copy)) throw WalletError(error_code::kDatabaseModified);
  copy = store_;
}

void WalletDB::apply_merged_store(DatabaseStore& merged, const std::vector<std::int32_t>& type_map,
                                  const std::vector<std::int32_t>& record_map) {
  if (!same_state(store_, merged)) throw WalletError(error_code::kDatabaseModified);
  // A map that does not describe the pending list being replaced (or names ids merged does not
  // have) would send live objects to other entries' positions: such a map is not used.
  static const std::vector<std::int32_t> kNoMap;
  const std::vector<std::int32_t>* maps[2] = {&type_map, &record_map};
  for (Kind kind : {kTypes, kRecords}) {
    if (!map_fits(*maps[kind], store_.list(kind, kPending).size(),
                  merged.list(kind, kCommitted).size()))
      maps[kind] = &kNoMap;
  }
  store_ = merged;
  touch();
  merged.version = store_.version;
  merged.modified = store_.modified;
  bool renumbered = renumber_live_objects(*maps[kTypes], *maps[kRecords]);
  // Every live object now names an entry of the new content (or none), so all stay attached.
  announce(renumbered ? kTypesChanged | kRecordsChanged : kEverythingChanged);
}

void WalletDB::record_claimed_ids(const std::vector<std::int32_t>& type_map,
                                  const std::vector<std::int32_t>& record_map) {
  store_.claimed[kTypes] = type_map;
  store_.claimed[kRecords] = record_map;
  dirty_ = true;
}

bool WalletDB::settle_claimed_ids() {
  if (!store_.has_claimed_ids()) return false;
  std::vector<std::int32_t> types, records;
  types.swap(store_.claimed[kTypes]);
  records.swap(store_.claimed[kRecords]);
  dirty_ = true;  // the file must lose the claim too
  assign_pending_ids(types, records);
  return true;
}

void WalletDB::assign_pending_ids(const std::vector<std::int32_t>& type_map,
                                  const std::vector<std::int32_t>& record_map) {
  // A claim kept for these entries is settled by this move.
  if (store_.has_claimed_ids()) {
    for (auto& claimed : store_.claimed) claimed.clear();
    dirty_ = true;
  }
  // moved[kind][p]: pending position p of kind moved to the id its map gives.
  std::vector<bool> moved[2];
  bool any = false;
  for (Kind kind : {kTypes, kRecords}) {
    const auto& map = kind == kTypes ? type_map : record_map;
    auto& committed = store_.list(kind, kCommitted);
    auto& pending = store_.list(kind, kPending);
    moved[kind].assign(std::min(map.size(), pending.size()), false);
    for (std::size_t p = 0; p < moved[kind].size(); ++p) {
      std::int32_t id = map[p];
      if (id <= 0 || pending[p].empty()) continue;
      auto position = static_cast<std::size_t>(id) - 1;
      // A committed position this device already fills belongs to another entry: leave it.
      if (position < committed.size() && !committed[position].empty()) continue;
      if (committed.size() <= position) committed.resize(position + 1);
      committed[position] = std::move(pending[p]);
      pending[p].clear();
      moved[kind][p] = true;
      any = true;
    }
  }
  if (!any) return;

  auto follow = [&](Kind kind, std::int32_t& id) {
    if (!is_pending_id(id)) return;
    std::size_t position = static_cast<std::uint32_t>(id) & ~kPendingBit;
    if (position < moved[kind].size() && moved[kind][position])
      id = (kind == kTypes ? type_map : record_map)[position];
  };
  for (auto& lines : store_.lines[kRecords]) {
    for (std::string& line : lines) {
      if (holds_no_object(line)) continue;
      std::int32_t type_id = record_type_id(line);
      std::int32_t new_type_id = type_id;
      follow(kTypes, new_type_id);
      if (new_type_id != type_id) set_record_type_id(line, new_type_id);
    }
  }
  for (Kind kind : {kTypes, kRecords}) {
    for (WalletObj* obj : cache(kind).live_set()) {
      follow(kind, obj->id_);
      if (kind == kRecords) follow(kTypes, static_cast<Record*>(obj)->type_id_);
    }
  }
  touch();
  notify(kTypesChanged | kRecordsChanged);
}

bool WalletDB::renumber_live_objects(const std::vector<std::int32_t>& type_map,
                                     const std::vector<std::int32_t>& record_map) {
  bool covered = true;
  for (Kind kind : {kTypes, kRecords}) {
    const auto& map = kind == kTypes ? type_map : record_map;
    for (WalletObj* obj : cache(kind).live_set()) {
      if (is_pending_id(obj->id_) && !map_pending(obj->id_, map)) {
        obj->id_ = 0;
        covered = false;
      }
      if (kind == kRecords) {
        auto* record = static_cast<Record*>(obj);
        if (is_pending_id(record->type_id_) && !map_pending(record->type_id_, type_map)) {
          record->type_id_ = -1;
          covered = false;
        }
      }
    }
  }
  return covered;
}

}  // namespace tovr::wallet
