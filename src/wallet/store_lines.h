#pragma once
// From an id to its place in a store's lists.
#include <cstdint>
#include <string>

#include "wallet/store.h"

namespace tovr::wallet {

/// The list and position an id names: committed id p + 1, pending id 0x80000000 | p.
struct LinePlace {
  List list;
  std::size_t position;
};

/// Where id would stand; false for 0 and -1, which name no position.
inline bool place_of(std::int32_t id, LinePlace& place) {
  if (id == 0 || id == -1) return false;
  auto bits = static_cast<std::uint32_t>(id);
  if (bits & kPendingBit) {
    place = {kPending, bits & ~kPendingBit};
  } else {
    place = {kCommitted, bits - 1};
  }
  return true;
}

/// The stored line for id of kind, or nullptr when no position of the lists holds it.
inline const std::string* find_line(const DatabaseStore& store, Kind kind, std::int32_t id) {
  LinePlace place;
  if (!place_of(id, place)) return nullptr;
  const auto& lines = store.list(kind, place.list);
  return place.position < lines.size() ? &lines[place.position] : nullptr;
}
inline std::string* find_line(DatabaseStore& store, Kind kind, std::int32_t id) {
  return const_cast<std::string*>(find_line(static_cast<const DatabaseStore&>(store), kind, id));
}

/// True when id names a line of kind that holds an object (not empty, not deleted).
inline bool names_object(const DatabaseStore& store, Kind kind, std::int32_t id) {
  const std::string* line = find_line(store, kind, id);
  return line && !holds_no_object(*line);
}

}  // namespace tovr::wallet
