#include "wallet/record_set.h"

#include <algorithm>
#include <unordered_map>

#include "wallet/name_compare.h"
#include "wallet/object_line.h"
#include "wallet/store_lines.h"
#include "wallet/wallet_db.h"

namespace tovr::wallet {

void RecordSet::set_filter(std::int32_t type_filter, std::u16string_view text,
                           std::u16string_view tags) {
  type_filter_ = type_filter;
  text_filter_ = search_form(text);
  tag_filter_ = search_form(tags);
  records_stale_ = true;
}

const std::vector<std::int32_t>& RecordSet::type_ids() {
  if (types_stale_) {
    type_ids_ = db_->ids(kTypes);
    std::sort(type_ids_.begin(), type_ids_.end(),
              [this](std::int32_t a, std::int32_t b) { return db_->type_compare(a, b) < 0; });
    type_ids_.push_back(-1);
    types_stale_ = false;
  }
  return type_ids_;
}

Ref<RecordType> RecordSet::type_at(std::size_t i) { return db_->get_type(type_ids().at(i)); }

const std::vector<std::int32_t>& RecordSet::record_ids() {
  if (records_stale_) {
    if (type_filter_ == 0 && text_filter_.empty() && tag_filter_.empty())
      record_ids_ = db_->ids(kRecords);
    else
      record_ids_ = db_->filter_records(type_filter_, text_filter_, tag_filter_);
    sort_records();
    records_stale_ = false;
  }
  return record_ids_;
}

Ref<Record> RecordSet::record_at(std::size_t i) { return db_->get_record(record_ids().at(i)); }

// Sorts record_ids_ by name, ties by type, reading each line once. Each record gets a sort key
// (its name's key, then its type's rank) so that the sort compares plain bytes; names holding a
// zero byte have no key form, and then the sort compares names and ranks directly.
void RecordSet::sort_records() {
  struct Item {
    const char* name;  // then the sort key
    std::uint32_t name_length;
    std::uint32_t type_rank;  // the index of the type in `types` until ranks are known
    std::int32_t id;
  };
  const DatabaseStore& store = db_->store();
  std::vector<Item> items;
  items.reserve(record_ids_.size());
  std::vector<std::int32_t> types;  // distinct type ids, in order of appearance
  std::unordered_map<std::int32_t, std::uint32_t> index_of;
  std::int32_t last_type = 0;
  std::uint32_t last_index = 0;
  std::size_t key_bytes = 0;
  for (std::int32_t id : record_ids_) {
    const std::string& line = *find_line(store, kRecords, id);
    std::string_view from_type = line_from_field(line, record_field::kTypeId);
    auto type_id = static_cast<std::int32_t>(parse_integer(from_type));
    std::string_view name = line_field(from_type, record_field::kName - record_field::kTypeId);
    if (types.empty() || type_id != last_type) {
      auto [it, added] = index_of.try_emplace(type_id, static_cast<std::uint32_t>(types.size()));
      if (added) types.push_back(type_id);
      last_type = type_id;
      last_index = it->second;
    }
    items.push_back({name.data(), static_cast<std::uint32_t>(name.size()), last_index, id});
    key_bytes += name.size() + 1 + sizeof(std::uint32_t);
  }

  // Types compare by name with -1 last; types whose names compare equal share a rank.
  std::vector<std::uint32_t> order(types.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return db_->type_compare(types[a], types[b]) < 0;
  });
  std::vector<std::uint32_t> rank_by_index(types.size());
  std::uint32_t rank = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (i > 0 && db_->type_compare(types[order[i - 1]], types[order[i]]) != 0) ++rank;
    rank_by_index[order[i]] = rank;
  }
  for (Item& item : items) item.type_rank = rank_by_index[item.type_rank];

  std::string keys;
  keys.reserve(key_bytes);  // never reallocated below: the items point into it
  bool keyed = true;
  for (Item& item : items) {
    std::size_t start = keys.size();
    if (!append_name_sort_key(keys, {item.name, item.name_length})) {
      keyed = false;
      break;
    }
    for (int shift = 24; shift >= 0; shift -= 8)
      keys.push_back(static_cast<char>((item.type_rank >> shift) & 0xFF));
    item.name = keys.data() + start;
    item.name_length = static_cast<std::uint32_t>(keys.size() - start);
  }
  if (keyed) {
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
      return std::string_view(a.name, a.name_length) < std::string_view(b.name, b.name_length);
    });
  } else {
    // Start again from the names (the items changed so far point at keys).
    std::size_t i = 0;
    for (std::int32_t id : record_ids_) {
      std::string_view name = line_field(*find_line(store, kRecords, id), record_field::kName);
      items[i].name = name.data();
      items[i].name_length = static_cast<std::uint32_t>(name.size());
      ++i;
    }
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
      int c = name_compare_exact({a.name, a.name_length}, {b.name, b.name_length});
      return c != 0 ? c < 0 : a.type_rank < b.type_rank;
    });
  }
  for (std::size_t i = 0; i < items.size(); ++i) record_ids_[i] = items[i].id;
}

}  // namespace tovr::wallet
