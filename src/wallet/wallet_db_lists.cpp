// WalletDB: the lazily rebuilt id lists, records per type and tag index, and the record filter.
#include "wallet/name_compare.h"
#include "wallet/object_line.h"
#include "wallet/record_filter.h"
#include "wallet/store_lines.h"
#include "wallet/wallet_db.h"

namespace tovr::wallet {

// Rebuilds the list only while its stale flag is set, else returns the cached one. Committed ids
// come first in position order, then pending ids, and lines that hold no object are skipped. For
// example, committed positions 0 and 2 filled plus pending position 0 give committed_id(0),
// committed_id(2), pending_id(0). The returned reference is the cached list itself, so a later
// rebuild clears it in place.
const std::vector<std::int32_t>& WalletDB::ids(Kind kind) {
  auto& list = id_lists_[kind];
  if (id_lists_stale_[kind]) {
    list.clear();
    const auto& committed = store_.list(kind, kCommitted);
    const auto& pending = store_.list(kind, kPending);
    // Reserves for every line, since the skipped lines only make the list shorter.
    list.reserve(committed.size() + pending.size());
    for (std::size_t p = 0; p < committed.size(); ++p)
      if (!holds_no_object(committed[p])) list.push_back(committed_id(p));
    for (std::size_t p = 0; p < pending.size(); ++p)
      if (!holds_no_object(pending[p])) list.push_back(pending_id(p));
    id_lists_stale_[kind] = false;
  }
  return list;
}

// Counts records per type id from a map rebuilt when stale, keyed by type id.
std::int32_t WalletDB::records_of_type(std::int32_t type_id) {
  if (type_usage_stale_) {
    type_usage_.clear();
    // The unassigned type -1 and every listed type start at 0, so a type with no records still has
    // an entry. For example, two records of type 1 and one unassigned record give {-1: 1, 1: 2}.
    type_usage_[-1] = 0;
    for (std::int32_t id : ids(kTypes)) type_usage_[id] = 0;
    for (std::int32_t id : ids(kRecords)) ++type_usage_[record_type_id(object_line(kRecords, id))];
    type_usage_stale_ = false;
  }
  auto it = type_usage_.find(type_id);
  // An id that has no entry, such as a deleted type, counts 0.
  return it == type_usage_.end() ? 0 : it->second;
}

// The tag index is rebuilt from the current record ids only after it has been marked stale.
const std::vector<TagEntry>& WalletDB::tags() {
  if (tag_index_stale_) {
    tag_index_ = build_tag_index(store_, ids(kRecords));
    tag_index_stale_ = false;
  }
  return tag_index_;
}

std::vector<std::int32_t> WalletDB::filter_records(std::int32_t type_filter,
                                                   std::string_view text_filter,
                                                   std::string_view tag_filter) {
  // Builds a new filter on each call and selects from the current record ids; no result is cached.
  return RecordFilter(type_filter, text_filter, tag_filter).select(store_, ids(kRecords));
}

// Gives the raw, undecoded name field, or an empty view for a missing or deleted line. The view
// points into the stored line.
std::string_view WalletDB::type_name_field(std::int32_t id) const {
  const std::string* line = find_line(store_, kTypes, id);
  if (!line || holds_no_object(*line)) return {};
  return line_field(*line, type_field::kName);
}

namespace {

// The stored line of a listed object of kind, or null.
const std::string* object_line_of(const DatabaseStore& store, Kind kind, std::int32_t id) {
  const std::string* line = find_line(store, kind, id);
  return line && !holds_no_object(*line) ? line : nullptr;
}

std::u16string decoded(std::string_view field) {
  std::u16string text;
  decode_text(field, text);
  return text;
}

}  // namespace

std::u16string WalletDB::record_name(std::int32_t id) const {
  const std::string* line = object_line_of(store_, kRecords, id);
  return line ? decoded(line_field(*line, record_field::kName)) : std::u16string();
}

std::int32_t WalletDB::record_icon(std::int32_t id) const {
  const std::string* line = object_line_of(store_, kRecords, id);
  return line ? static_cast<std::int32_t>(parse_integer(line_field(*line, record_field::kIcon)))
              : 0;
}

// The -1 flag lets display_type_name choose the unassigned type's wording instead of the stored
// name.
std::u16string WalletDB::type_display_name(std::int32_t id) const {
  return display_type_name(id == -1, decoded(type_name_field(id)));
}

std::int32_t WalletDB::type_icon(std::int32_t id) const {
  const std::string* line = object_line_of(store_, kTypes, id);
  return line ? static_cast<std::int32_t>(parse_integer(line_field(*line, type_field::kIcon))) : 0;
}

int WalletDB::type_compare(std::int32_t a, std::int32_t b) const {
  // The unassigned type sorts after every other type: a = -1, b = 5 gives 1 - 0 = 1, and two -1
  // ids give 0.
  if (a == -1 || b == -1) return (a == -1) - (b == -1);
  // Compares the stored name fields without decoding them.
  return name_compare(type_name_field(a), type_name_field(b));
}

}  // namespace tovr::wallet
