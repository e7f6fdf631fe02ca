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

  /// The ids of the records that pass the filters, sorted by name (name_compare), ties by type.
  const std::vector<std::int32_t>& record_ids();
  std::size_t record_count() { return record_ids().size(); }
  Ref<Record> record_at(std::size_t i);

  /// Called by the database's notices with their change flags (db_changes.h): a change of the
  /// types makes both lists stale (records are sorted by their types' names), a change of the
  /// records the records' list.
  void mark_stale(unsigned changes) {
    if (changes & kTypesChanged) types_stale_ = true;
    if (changes & (kTypesChanged | kRecordsChanged)) records_stale_ = true;
  }

 private:
  void sort_records();

  WalletDB* db_;
  std::int32_t type_filter_ = 0;
  std::string text_filter_;
  std::string tag_filter_;
  std::vector<std::int32_t> type_ids_;
  std::vector<std::int32_t> record_ids_;
  bool types_stale_ = true;
  bool records_stale_ = true;
};

}  // namespace tovr::wallet
