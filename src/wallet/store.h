#pragma once
// The saved and synced content of a wallet database: a change counter, the time of the last
// change, and four lists of object lines (record types and records, each committed and pending).
#include <cstdint>
#include <string>
#include <vector>

namespace tovr::wallet {

enum Kind : int { kTypes = 0, kRecords = 1 };
enum List : int { kCommitted = 0, kPending = 1 };

/// Ids: committed position p is p + 1; pending position p is 0x80000000 | p; 0 is an object never
/// committed; -1 is the null object (and, as a record's type, "no type").
inline constexpr std::uint32_t kPendingBit = 0x80000000u;
inline constexpr std::int32_t committed_id(std::size_t position) {
  return static_cast<std::int32_t>(position + 1);
}
inline constexpr std::int32_t pending_id(std::size_t position) {
  return static_cast<std::int32_t>(kPendingBit | static_cast<std::uint32_t>(position));
}
inline constexpr bool is_pending_id(std::int32_t id) {
  return id != -1 && (static_cast<std::uint32_t>(id) & kPendingBit) != 0;
}

struct DatabaseStore {
  std::uint32_t version = 0;
  std::uint32_t modified = 0;
  /// lines[kind][list]; an entry is an object line, a deletion marker ("#" + hex time) or empty.
  /// A position is never reused or removed while the database is open.
  std::vector<std::string> lines[2][2];
  /// claimed[kind]: the ids a sync was granted for the pending entries of kind (one per pending
  /// position from the first, -1 for none) before it let its peer store them, kept until the
  /// sync stored its result here or the entries moved to those ids; empty otherwise. Saved with
  /// the wallet file so that a sync cut off after the grant (a lost answer, a crash) still gives
  /// the entries the ids the peer may hold them under; never sent to a peer.
  std::vector<std::int32_t> claimed[2];

  bool has_claimed_ids() const { return !claimed[0].empty() || !claimed[1].empty(); }

  std::vector<std::string>& list(Kind kind, List which) { return lines[kind][which]; }
  const std::vector<std::string>& list(Kind kind, List which) const { return lines[kind][which]; }
  void clear_lists() {
    for (auto& kind : lines)
      for (auto& l : kind) l.clear();
  }
  bool operator==(const DatabaseStore&) const = default;
};

/// Lines that hold no object: empty lines and deletion markers.
inline bool holds_no_object(const std::string& line) { return line.empty() || line[0] == '#'; }

}  // namespace tovr::wallet
