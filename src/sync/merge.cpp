#include "sync/merge.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/errors.h"
#include "core/text.h"
#include "sync/errors.h"
#include "wallet/object_line.h"
#include "wallet/store_lines.h"
#include "wallet/store_maintenance.h"

namespace tovr::sync {

namespace {

constexpr std::uint64_t kLargestId = 0x7FFFFFFF;

std::string_view without_marker(std::string_view entry) {
  if (!entry.empty() && entry.front() == '#') entry.remove_prefix(1);
  return entry;
}

// Positions of entries by content, each handed out once, in the order they were added.
class ContentIndex {
 public:
  explicit ContentIndex(std::size_t expected) { positions_.reserve(expected); }

  // Entries without content never match anything.
  void add(std::string_view content, std::size_t position) {
    if (content.empty()) return;
    positions_[content].all.push_back(position);
  }

  // The first position not yet taken whose entry has this content, now taken; npos when none.
  std::size_t take(std::string_view content) {
    if (content.empty()) return npos;
    auto it = positions_.find(content);
    if (it == positions_.end()) return npos;
    Bucket& bucket = it->second;
    if (bucket.taken == bucket.all.size()) return npos;
    return bucket.all[bucket.taken++];
  }

  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

 private:
  struct Bucket {
    std::vector<std::size_t> all;
    std::size_t taken = 0;
  };
  std::unordered_map<std::string_view, Bucket> positions_;
};

// A record's reference to one of its side's pending types, as the id that type ended with (-1
// past the end of the mapping list); any other reference as it is.
std::int32_t renumbered(std::int32_t type_id, const std::vector<std::int32_t>& type_ids) {
  if (!wallet::is_pending_id(type_id)) return type_id;
  std::size_t position = static_cast<std::uint32_t>(type_id) & ~wallet::kPendingBit;
  return position < type_ids.size() ? type_ids[position] : -1;
}

// Records that refer to their side's pending types take the ids those types ended with.
void renumber_type_references(std::vector<std::string>& records,
                              const std::vector<std::int32_t>& type_ids) {
  for (std::string& line : records) {
    if (wallet::holds_no_object(line)) continue;
    std::int32_t type_id = wallet::record_type_id(line);
    if (wallet::is_pending_id(type_id))
      wallet::set_record_type_id(line, renumbered(type_id, type_ids));
  }
}

void append_surviving(std::vector<std::string>& committed, std::vector<std::string>& pending) {
  for (std::string& entry : pending)
    if (!entry.empty()) committed.push_back(std::move(entry));
  pending.clear();
}

}  // namespace

std::uint32_t entry_stamp(std::string_view entry) {
  return wallet::parse_integer(without_marker(entry));
}

std::string_view entry_content(std::string_view entry) {
  entry = without_marker(entry);
  std::size_t comma = entry.find(',');
  return comma == std::string_view::npos ? std::string_view() : entry.substr(comma + 1);
}

SyncMerge::SyncMerge(wallet::DatabaseStore& local, std::uint32_t pid_type, std::uint32_t pid_record)
    : local_(local), pid_{pid_type, pid_record}, next_{pid_type, pid_record} {}

void SyncMerge::start_ids(wallet::Kind kind, std::size_t committed_length) {
  next_[kind] = std::max<std::uint64_t>(pid_[kind], committed_length + 1);
  new_[kind] = 0;
  counter_too_far_[kind] = next_[kind] - 1 - committed_length > kMaxIdGap;
}

std::int32_t SyncMerge::new_id(wallet::Kind kind) {
  if (counter_too_far_[kind])
    throw SyncError(error_code::kInvalidIdCounter,
                    std::u16string(kind == wallet::kTypes ? u"pid_type " : u"pid_record ") +
                        to_decimal(pid_[kind]));
  std::uint64_t id = next_[kind] + new_[kind];
  // Bit 31 marks pending ids: an id past it would name a pending position.
  if (id > kLargestId) throw InternalError(u"No ids left for new wallet entries");
  ++new_[kind];
  return static_cast<std::int32_t>(id);
}

void SyncMerge::pad_for_new_entries(wallet::Kind kind, std::vector<std::string>& committed) const {
  if (new_[kind] != 0 && committed.size() < next_[kind] - 1) committed.resize(next_[kind] - 1);
}

IdReport SyncMerge::id_report() const {
  auto used = [&](wallet::Kind kind) {
    return static_cast<std::uint32_t>(next_[kind] + new_[kind] - pid_[kind]);
  };
  return {pid_[wallet::kTypes], used(wallet::kTypes), pid_[wallet::kRecords],
          used(wallet::kRecords)};
}

bool SyncMerge::settle_type_reference(std::string& line,
                                      const std::vector<std::int32_t>& type_ids) const {
  if (wallet::holds_no_object(line)) return false;
  const std::int32_t type_id = wallet::record_type_id(line);
  std::int32_t settled = renumbered(type_id, type_ids);
  const bool dangling = settled != -1 && !wallet::names_object(local_, wallet::kTypes, settled);
  if (dangling) settled = -1;
  if (settled != type_id) wallet::set_record_type_id(line, settled);
  return dangling;
}

bool SyncMerge::update_pass() {
  bool changed = update_kind(wallet::kTypes);
  changed |= update_kind(wallet::kRecords);
  return changed;
}

bool SyncMerge::update_kind(wallet::Kind kind) {
  auto& committed = local_.list(kind, wallet::kCommitted);
  auto& pending = local_.list(kind, wallet::kPending);
  start_ids(kind, committed.size());
  bool changed = false;
  // Types come first, so the records' references can be settled in one pass: those to new types
  // follow them (committed records too: a record moved to a type created since the last sync),
  // and those to types that no longer exist become -1.
  if (kind == wallet::kRecords) {
    const auto& type_ids = mappings_[kLocal].of(wallet::kTypes);
    for (auto* list : {&committed, &pending})
      for (std::string& line : *list) changed |= settle_type_reference(line, type_ids);
  }

  auto& ids = mappings_[kLocal].of(kind);
  ids.assign(pending.size(), -1);
  if (pending.empty()) return changed;
  for (std::size_t i = 0; i < pending.size(); ++i) {
    // An entry that holds no object gets no id and is not kept, so that the ids handed out and
    // the positions the entries land on stay in step.
    if (wallet::holds_no_object(pending[i]))
      pending[i].clear();
    else
      ids[i] = new_id(kind);
  }
  pad_for_new_entries(kind, committed);
  append_surviving(committed, pending);
  return true;
}

bool SyncMerge::merge(wallet::DatabaseStore& remote) {
  bool changed = merge_kind(wallet::kTypes, remote);
  changed |= merge_kind(wallet::kRecords, remote);
  return changed;
}

bool SyncMerge::merge_kind(wallet::Kind kind, wallet::DatabaseStore& remote) {
  auto& local_committed = local_.list(kind, wallet::kCommitted);
  auto& remote_committed = remote.list(kind, wallet::kCommitted);
  const bool remote_longer = remote_committed.size() > local_committed.size();
  const std::size_t longer = std::max(local_committed.size(), remote_committed.size());
  const std::size_t common = std::min(local_committed.size(), remote_committed.size());
  bool changed =
      !local_.list(kind, wallet::kPending).empty() || !remote.list(kind, wallet::kPending).empty();
  start_ids(kind, longer);

  // The side with the shorter committed list goes first: its new entries may already stand in
  // the other side's committed entries that it has not seen yet (an upload whose local result
  // was never stored), and those keep their ids.
  const Side first = remote_longer ? kLocal : kRemote;
  const Side second = first == kLocal ? kRemote : kLocal;
  wallet::DatabaseStore& first_store = first == kLocal ? local_ : remote;
  wallet::DatabaseStore& second_store = first == kLocal ? remote : local_;
  auto& first_pending = first_store.list(kind, wallet::kPending);
  auto& second_pending = second_store.list(kind, wallet::kPending);
  auto& longer_committed = remote_longer ? remote_committed : local_committed;
  const Side longer_side = remote_longer ? kRemote : kLocal;

  // Records compare by content with their references to new types already renumbered: in the
  // entries that take part in the matching now, in the rest as they are settled below.
  const bool records = kind == wallet::kRecords;
  const auto& local_type_ids = mappings_[kLocal].of(wallet::kTypes);
  const auto& remote_type_ids = mappings_[kRemote].of(wallet::kTypes);
  if (records) {
    renumber_type_references(first_pending, mappings_[first].of(wallet::kTypes));
    renumber_type_references(second_pending, mappings_[second].of(wallet::kTypes));
    for (std::size_t p = common; p < longer; ++p) {
      std::string& line = longer_committed[p];
      if (wallet::holds_no_object(line)) continue;
      std::int32_t type_id = wallet::record_type_id(line);
      if (wallet::is_pending_id(type_id))
        wallet::set_record_type_id(line,
                                   renumbered(type_id, mappings_[longer_side].of(wallet::kTypes)));
    }
  }

  auto& first_ids = mappings_[first].of(kind);
  first_ids.assign(first_pending.size(), -1);
  {
    ContentIndex unseen(longer - common);
    for (std::size_t p = common; p < longer; ++p) unseen.add(entry_content(longer_committed[p]), p);
    for (std::size_t i = 0; i < first_pending.size(); ++i) {
      std::string& entry = first_pending[i];
      if (wallet::holds_no_object(entry)) {
        entry.clear();
        continue;
      }
      std::size_t match = unseen.take(entry_content(entry));
      if (match != ContentIndex::npos) {
        first_ids[i] = wallet::committed_id(match);
        entry.clear();
      } else {
        first_ids[i] = new_id(kind);
      }
    }
  }

  auto& second_ids = mappings_[second].of(kind);
  second_ids.assign(second_pending.size(), -1);
  {
    ContentIndex created(first_pending.size());
    for (std::size_t i = 0; i < first_pending.size(); ++i)
      created.add(entry_content(first_pending[i]), i);
    for (std::size_t i = 0; i < second_pending.size(); ++i) {
      std::string& entry = second_pending[i];
      if (wallet::holds_no_object(entry)) {
        entry.clear();
        continue;
      }
      std::size_t match = created.take(entry_content(entry));
      if (match != ContentIndex::npos) {
        second_ids[i] = first_ids[match];
        entry.clear();
      } else {
        second_ids[i] = new_id(kind);
      }
    }
  }

  // Positions both sides know: the newer stamp wins, a tombstone as well; equal stamps keep the
  // local entry. Taking the peer's entry changes local even when no list grew, so it counts.
  for (std::size_t p = 0; p < common; ++p) {
    std::string& mine = local_committed[p];
    std::string& theirs = remote_committed[p];
    const std::vector<std::int32_t>* type_ids = &local_type_ids;
    if (!theirs.empty() && (mine.empty() || entry_stamp(theirs) > entry_stamp(mine))) {
      mine = std::move(theirs);
      type_ids = &remote_type_ids;
      changed = true;
    }
    if (records) changed |= settle_type_reference(mine, *type_ids);
  }
  if (remote_longer) {
    for (std::size_t p = common; p < longer; ++p)
      local_committed.push_back(std::move(remote_committed[p]));
    changed = true;
  }
  remote_committed.clear();

  pad_for_new_entries(kind, local_committed);
  append_surviving(local_committed, first_pending);
  append_surviving(local_committed, second_pending);
  // What joined after the common positions is renumbered already; clear what dangles.
  if (records) {
    for (std::size_t p = common; p < local_committed.size(); ++p)
      changed |= settle_type_reference(local_committed[p], local_type_ids);
  }
  return changed;
}

}  // namespace tovr::sync
