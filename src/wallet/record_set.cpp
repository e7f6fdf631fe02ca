#include "wallet/record_set.h"

#include <algorithm>
#include <atomic>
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

const std::vector<std::int32_t>& RecordSet::partly_sorted_ids(std::size_t count) {
  if (records_stale_) {
    if (type_filter_ == 0 && text_filter_.empty() && tag_filter_.empty())
      record_ids_ = db_->ids(kRecords);
    else
      record_ids_ = db_->filter_records(type_filter_, text_filter_, tag_filter_);
    sort_items_.clear();
    sorted_count_ = 0;
    static std::atomic<std::uint64_t> taken{0};  // unique across sets, which share no thread
    generation_ = ++taken;
    records_stale_ = false;
  }
  if (sorted_count_ < std::min(count, record_ids_.size())) sort_records(count);
  return record_ids_;
}

Ref<Record> RecordSet::record_at(std::size_t i) {
  return db_->get_record(partly_sorted_ids(i + 1).at(i));
}

namespace {

// 8 bytes of a name's sort key from offset as a big-endian number (zeros past its end).
std::uint64_t key_word(std::string_view key, std::size_t offset) {
  std::uint64_t word = 0;
  for (std::size_t i = offset; i < offset + 8; ++i)
    word = word << 8 | (i < key.size() ? static_cast<unsigned char>(key[i]) : 0u);
  return word;
}

constexpr std::size_t kHeadBytes = 16;
constexpr std::uint32_t kLongKey = 0x8000'0000u;  // flag beside a type rank

// The record's name (line form, exactly) and type id, cut from its line.
std::pair<std::string_view, std::int32_t> name_and_type(const DatabaseStore& store,
                                                        std::int32_t id) {
  const std::string& line = *find_line(store, kRecords, id);
  std::string_view from_type = line_from_field(line, record_field::kTypeId);
  return {line_field(from_type, record_field::kName - record_field::kTypeId),
          static_cast<std::int32_t>(parse_integer(from_type))};
}

}  // namespace

// The order: by name (name_compare), then by type (ranked as type_compare orders them), then by
// id, so that it is the same every time.
//
// Each record is sorted by plain integers: the first 16 bytes of its name's sort key (which orders
// names as name_compare does), its type's rank and its id. Names whose keys differ within those
// bytes are ordered by them; names whose keys fit in them with their terminator (which no other key
// byte equals) are equal when the bytes are. Only a run of equal bytes holding a longer key can be
// out of order, and only when its names are not all equal: that run is sorted again by the names
// themselves. No key is kept for the sort, so it touches little memory besides its items. Names
// holding a zero byte have no key form; when there is one, the records are sorted in full by
// comparing names directly.
bool RecordSet::make_sort_items() {
  const DatabaseStore& store = db_->store();
  sort_items_.clear();
  sort_items_.reserve(record_ids_.size());
  std::vector<std::int32_t> types;  // distinct type ids of the records, in order of appearance
  std::unordered_map<std::int32_t, std::uint32_t> index_of;
  auto type_index = [&, last_type = 0, last_index = 0u](std::int32_t type_id) mutable {
    if (types.empty() || type_id != last_type) {
      auto [it, added] = index_of.try_emplace(type_id, static_cast<std::uint32_t>(types.size()));
      if (added) types.push_back(type_id);
      last_type = type_id;
      last_index = it->second;
    }
    return last_index;
  };
  std::string key;
  bool keyed = true;
  for (std::int32_t id : record_ids_) {
    const auto [name, type_id] = name_and_type(store, id);
    key.clear();
    keyed = keyed && append_name_sort_key(key, name);
    const std::uint32_t flag = key.size() > kHeadBytes ? kLongKey : 0u;
    sort_items_.push_back({{key_word(key, 0), key_word(key, 8)}, type_index(type_id) | flag, id});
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
  for (SortItem& item : sort_items_)
    item.rank = rank_by_index[item.rank & ~kLongKey] | (item.rank & kLongKey);
  return keyed;
}

namespace {

struct Named {
  std::string_view name;
  std::uint32_t rank;
  std::int32_t id;
};

bool by_name(const Named& a, const Named& b) {
  if (const int c = name_compare_exact(a.name, b.name); c != 0) return c < 0;
  const std::uint32_t a_rank = a.rank & ~kLongKey, b_rank = b.rank & ~kLongKey;
  return a_rank != b_rank ? a_rank < b_rank : a.id < b.id;
}

// A function object, so that the sorts inline it.
struct ByHead {
  template <class Item>
  bool operator()(const Item& a, const Item& b) const {
    if (a.head[0] != b.head[0]) return a.head[0] < b.head[0];
    if (a.head[1] != b.head[1]) return a.head[1] < b.head[1];
    // The long-key flag only ever separates equal heads, which sort_range sorts again.
    if (a.rank != b.rank) return a.rank < b.rank;
    return a.id < b.id;
  }
};

template <class Item>
bool same_head(const Item& a, const Item& b) {
  return a.head[0] == b.head[0] && a.head[1] == b.head[1];
}

}  // namespace

void RecordSet::sort_records(std::size_t count) {
  if (sorted_count_ == 0 && sort_items_.empty() && !make_sort_items()) {
    // Without keys: every record at once, by its name.
    const DatabaseStore& store = db_->store();
    std::vector<Named> named;
    named.reserve(sort_items_.size());
    for (const SortItem& item : sort_items_)
      named.push_back({name_and_type(store, item.id).first, item.rank, item.id});
    std::sort(named.begin(), named.end(),
              [](const Named& a, const Named& b) { return by_name(a, b); });
    for (std::size_t i = 0; i < named.size(); ++i) record_ids_[i] = named[i].id;
    sorted_count_ = record_ids_.size();
    sort_items_ = {};
    return;
  }
  const auto first = sort_items_.begin() + static_cast<std::ptrdiff_t>(sorted_count_);
  // Sorting all at once costs little more than the selection below when few are left over.
  if (count >= sort_items_.size() ||
      (count - sorted_count_) * 4 >= sort_items_.size() - sorted_count_) {
    sort_range(sorted_count_, sort_items_.size());
    sorted_count_ = record_ids_.size();
    sort_items_ = {};
    return;
  }
  // The first count items (by head) in front, the rest behind; the items whose heads equal the
  // last of those join them, since the names may order them differently.
  auto nth = sort_items_.begin() + static_cast<std::ptrdiff_t>(count - 1);
  std::nth_element(first, nth, sort_items_.end(), ByHead());
  const SortItem last = *nth;
  auto end = std::partition(nth + 1, sort_items_.end(),
                            [&](const SortItem& item) { return same_head(item, last); });
  const auto end_index = static_cast<std::size_t>(end - sort_items_.begin());
  sort_range(sorted_count_, end_index);
  for (std::size_t i = end_index; i < sort_items_.size(); ++i) record_ids_[i] = sort_items_[i].id;
  sorted_count_ = end_index;
}

void RecordSet::sort_range(std::size_t from, std::size_t to) {
  const DatabaseStore& store = db_->store();
  const auto begin = sort_items_.begin() + static_cast<std::ptrdiff_t>(from);
  const auto end = sort_items_.begin() + static_cast<std::ptrdiff_t>(to);
  std::sort(begin, end, ByHead());
  std::vector<Named> named;
  for (auto run = begin; run != end;) {
    auto run_end = run + 1;
    bool long_keys = (run->rank & kLongKey) != 0;
    while (run_end != end && same_head(*run_end, *run)) {
      long_keys |= (run_end->rank & kLongKey) != 0;
      ++run_end;
    }
    if (long_keys) {
      named.clear();
      for (auto it = run; it != run_end; ++it)
        named.push_back({name_and_type(store, it->id).first, it->rank, it->id});
      if (std::any_of(named.begin() + 1, named.end(), [&](const Named& n) {
            return name_compare_exact(n.name, named.front().name) != 0;
          })) {
        std::sort(named.begin(), named.end(),
                  [](const Named& a, const Named& b) { return by_name(a, b); });
        auto out = run;
        for (const Named& n : named) *out++ = {{run->head[0], run->head[1]}, n.rank, n.id};
      }
    }
    run = run_end;
  }
  for (std::size_t i = from; i < to; ++i) record_ids_[i] = sort_items_[i].id;
}

}  // namespace tovr::wallet
