#pragma once
// The merge rules of sync. A merge context is built for one sync from the local snapshot (where
// the result is always built) and the service's next free ids. When only one side changed, the
// update pass gives that side's pending entries their ids; when both changed, merge brings the
// peer's snapshot into the local one. Both record which id every pending entry ended with (the
// mapping lists that "put_database" applies to the live objects) and how many ids they used (the
// report the service's id counters take).
//
// Entries are object lines: an empty text is a free position, "#" + hex time is a deletion marker
// (tombstone) that keeps its id, the first field is the entry's stamp (its change time), and two
// entries have the same content when their texts after the first field are equal.
//
// Both operations are linear in the number of entries: identical entries are found through an
// index by content, never by comparing every pair.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sync/snapshot.h"
#include "wallet/store.h"

namespace tovr::sync {

/// How far the service's id counter may run ahead of a wallet's longest committed list. Syncs that
/// reported ids and then stored nothing leave such gaps, and new entries land after them (the
/// lists are padded up to the counter); a counter further ahead than this is no honest gap, and
/// padding up to it could take any amount of memory.
inline constexpr std::uint32_t kMaxIdGap = 1'000'000;

/// The ids a merge used, as the service's "pid" request takes them.
struct IdReport {
  std::uint32_t type_start = 0;
  std::uint32_t type_count = 0;
  std::uint32_t record_start = 0;
  std::uint32_t record_count = 0;

  bool empty() const { return type_count == 0 && record_count == 0; }
  bool operator==(const IdReport&) const = default;
};

/// The stamp of an entry: the first field, read as hexadecimal, of a line or of a tombstone.
std::uint32_t entry_stamp(std::string_view entry);
/// What two entries compare for identity: the text after the first field ("#" of a tombstone
/// ignored); empty for an empty entry, a tombstone, or a line without a second field.
std::string_view entry_content(std::string_view entry);

/// The merge context of one sync. Used on the sync's worker thread; not thread-safe.
class SyncMerge {
 public:
  enum Side { kLocal = 0, kRemote = 1 };

  /// local is where the result is built (not owned; must outlive the context). pid_type and
  /// pid_record are the service's next free ids from the sync start answer.
  SyncMerge(wallet::DatabaseStore& local, std::uint32_t pid_type, std::uint32_t pid_record);

  /// Places local's pending entries (used when only one side changed): each entry that holds an
  /// object gets the next free id and moves to the end of the committed list (padded up to the
  /// first free id when anything is appended); records' references to pending types follow their
  /// types; references to types that no longer exist become -1. Answers whether local changed.
  /// Throws WalletError "InvalidIdCounter" when an id is needed and the pid value lies more than
  /// kMaxIdGap past the committed list.
  bool update_pass();

  /// Merges remote into local (both changed). Pending entries get ids: those of the side with the
  /// shorter committed list first, matched by content against the other side's committed entries
  /// it does not know yet, then those of the other side, matched against the first side's new
  /// entries; identical new entries therefore end up once. Committed entries known to both sides
  /// are decided position by position by their stamps (a larger stamp wins, a tombstone too;
  /// equal stamps keep local). New entries are appended after padding up to the first free id; a
  /// merge that appends nothing pads nothing. remote's lists are consumed. Answers whether
  /// local's content changed. Throws WalletError "InvalidIdCounter" when an id is needed and the
  /// pid value lies more than kMaxIdGap past the longer committed list, InternalError when the ids
  /// would run past 0x7FFFFFFF.
  bool merge(wallet::DatabaseStore& remote);

  /// For each kind, the id every pending entry of side ended with (-1: it held no object). Empty
  /// lists until update_pass or merge ran.
  const IdMapping& mapping(Side side) const { return mappings_[side]; }
  /// The ids used from the service's counters (for each kind: start = pid value, count = first
  /// free id + new ids - pid value); empty when none were used.
  IdReport id_report() const;

 private:
  bool update_kind(wallet::Kind kind);
  bool merge_kind(wallet::Kind kind, wallet::DatabaseStore& remote);
  // Starts giving ids of kind after a committed list of committed_length entries: the first is
  // the pid value, or one past that list when it is longer.
  void start_ids(wallet::Kind kind, std::size_t committed_length);
  std::int32_t new_id(wallet::Kind kind);
  // Pads committed with empty entries up to the first new id, when new ids were given.
  void pad_for_new_entries(wallet::Kind kind, std::vector<std::string>& committed) const;
  // Makes a record line's type reference final: a reference to a pending type of the line's side
  // takes the id that type ended with (type_ids: that side's mapping list), and a reference that
  // names no type of local (as it now stands) becomes -1. Answers whether a dangling reference
  // was cleared.
  bool settle_type_reference(std::string& line, const std::vector<std::int32_t>& type_ids) const;

  wallet::DatabaseStore& local_;
  std::uint32_t pid_[2];
  std::uint64_t next_[2];
  std::uint32_t new_[2] = {0, 0};
  bool counter_too_far_[2] = {false, false};
  IdMapping mappings_[2];
};

}  // namespace tovr::sync
