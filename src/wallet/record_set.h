#pragma once
// The filtered and sorted view of a database that the lists show: every record type sorted by
// name with the unassigned type last, and the records that pass the filters sorted by name, then
// by type. Rebuilt from the stored lines, lazily, after a change notice or a new filter.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "wallet/db_changes.h"
#include "wallet/record.h"
#include "wallet/record_type.h"
#include "wallet/ref_obj.h"

namespace tovr::wallet {

class WalletDB;

/// Made by WalletDB::create_record_set; the database must outlive it. Same thread as the database.
class RecordSet : public RefObj {
 public:
  explicit RecordSet(WalletDB* db) : db_(db) {}

  /// type_filter: 0 for all types, -1 for the unassigned type, else a type id. text: search text;
  /// tags: space-separated tags (both empty for none).
  void set_filter(std::int32_t type_filter, std::u16string_view text, std::u16string_view tags);
  std::int32_t type_filter() const { return type_filter_; }
  /// The filters in line form, A to Z folded.
  const std::string& text_filter() const { return text_filter_; }
  const std::string& tag_filter() const { return tag_filter_; }

  /// All record type ids sorted by name (WalletDB::type_compare), then -1.
  const std::vector<std::int32_t>& type_ids();
  std::size_t type_count() { return type_ids().size(); }
  Ref<RecordType> type_at(std::size_t i);

  /// The ids of the records that pass the filters, sorted by name (name_compare), ties by type
  /// (type_compare), then by id.
  const std::vector<std::int32_t>& record_ids() { return partly_sorted_ids(SIZE_MAX); }
  /// How many records pass the filters; sorts nothing.
  std::size_t record_count() { return partly_sorted_ids(0).size(); }
  Ref<Record> record_at(std::size_t i);

  /// The ids of record_ids() with at least the first count of them (all, when fewer pass) in their
  /// order and the rest in none, for a list that shows its first rows before the others: finding
  /// the first rows takes a pass over the records, sorting them all takes several. sorted_count()
  /// tells how many are in order; the next record_ids() puts the rest in order.
  const std::vector<std::int32_t>& partly_sorted_ids(std::size_t count);
  std::size_t sorted_count() const { return sorted_count_; }
  /// Changes each time the ids are taken again (after a notice or a new filter), and differs
  /// between sets, so that a holder of partly sorted ids can tell whether record_ids() still
  /// orders the same ids.
  std::uint64_t generation() const { return generation_; }
  /// A notice or a new filter came since the ids were taken.
  bool is_stale() const { return records_stale_; }

  /// Called by the database's notices with their change flags (db_changes.h): a change of the
  /// types makes both lists stale (records are sorted by their types' names), a change of the
  /// records the records' list.
  void mark_stale(unsigned changes) {
    if (changes & kTypesChanged) types_stale_ = true;
    if (changes & (kTypesChanged | kRecordsChanged)) records_stale_ = true;
  }

 private:
  // A record in the sort: the first 16 bytes of its name's sort key, its type's rank (with a flag
  // for longer keys) and its id.
  struct SortItem {
    std::uint64_t head[2];
    std::uint32_t rank;
    std::int32_t id;
  };
  // Makes sort_items_ for record_ids_ (false: a name has no key form, and record_ids_ is then
  // sorted in full at once).
  bool make_sort_items();
  // Puts at least the first count ids of record_ids_ in order.
  void sort_records(std::size_t count);
  // Sorts sort_items_[from, to) and writes their ids, where no item before from or after to
  // belongs inside.
  void sort_range(std::size_t from, std::size_t to);

  WalletDB* db_;
  std::int32_t type_filter_ = 0;
  std::string text_filter_;
  std::string tag_filter_;
  std::vector<std::int32_t> type_ids_;
  std::vector<std::int32_t> record_ids_;
  std::vector<SortItem> sort_items_;  // by position in record_ids_, while not all are in order
  std::size_t sorted_count_ = 0;
  std::uint64_t generation_ = 0;
  bool types_stale_ = true;
  bool records_stale_ = true;
};

}  // namespace tovr::wallet
