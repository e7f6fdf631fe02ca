// Arbitrary object lines for the record and record type readers, the name comparison, the record
// filter, the record set and a type change carried into records.
//
// Input: lines separated by LF. Line 1 is a search text and line 2 a tag filter (both in line
// form), line 3 a type filter (hexadecimal); every further line is a record line, or a record type
// line when it starts with "T" (the "T" is not part of the line). Lines starting with "P" go to the
// pending list of their kind.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "core/text.h"
#include "wallet/name_compare.h"
#include "wallet/object_line.h"
#include "wallet/record.h"
#include "wallet/record_set.h"
#include "wallet/record_type.h"
#include "wallet/store_maintenance.h"
#include "wallet/wallet_db.h"

using namespace tovr::wallet;

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

int sign(int v) { return (v > 0) - (v < 0); }

// Whatever a reader makes of a line, writing it and reading that back gives the same object.
void round_trip_record(std::string_view line) {
  Record first(nullptr);
  first.read_line(line);
  Record second(nullptr);
  second.read_line(first.to_line());
  check(second.change_time() == first.change_time());
  check(second.type_id() == first.type_id() && second.icon() == first.icon());
  check(second.tags() == first.tags() && second.name() == first.name());
  check(second.notes() == first.notes());
  check(second.value_count() <= first.value_count() && first.value_count() <= kMaxFields);
  for (std::size_t i = 0; i < kMaxFields; ++i) check(second.value(i) == first.value(i));
}

void round_trip_type(std::string_view line) {
  RecordType first(nullptr);
  first.read_line(line);
  RecordType second(nullptr);
  second.read_line(first.to_line());
  check(second.change_time() == first.change_time() && second.icon() == first.icon());
  check(second.name() == first.name() && second.fields() == first.fields());
  check(first.field_count() <= static_cast<std::size_t>(kMaxFields));
}

void compare_names(std::string_view a, std::string_view b) {
  check(name_compare(a, a) == 0);
  check(sign(name_compare(a, b)) == -sign(name_compare(b, a)));
  std::string_view na = a.substr(0, a.find(','));
  std::string_view nb = b.substr(0, b.find(','));
  std::string ka, kb;
  if (append_name_sort_key(ka, na) && append_name_sort_key(kb, nb))
    check(sign(ka.compare(kb)) == sign(name_compare(a, b)));
}

// The search as written down: the text occurs in the line from the tags field on, line bytes
// folded to lower case, a "," never matching.
bool reference_text_match(std::string_view line, std::string_view text) {
  if (text.empty()) return true;
  std::size_t tags = line_field_offset(line, record_field::kTags);
  if (tags == std::string_view::npos) return false;
  std::string_view hay = line.substr(tags);
  for (std::size_t start = 0; start + text.size() <= hay.size(); ++start) {
    std::size_t k = 0;
    while (k < text.size() && hay[start + k] != ',' && tovr::ascii_lower(hay[start + k]) == text[k])
      ++k;
    if (k == text.size()) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> lines;
  while (!input.empty()) {
    std::size_t lf = input.find('\n');
    lines.push_back(input.substr(0, lf));
    if (lf == std::string_view::npos) break;
    input.remove_prefix(lf + 1);
  }
  while (lines.size() < 3) lines.emplace_back();
  const std::string_view text = lines[0], tags = lines[1];
  const auto type_filter = static_cast<std::int32_t>(parse_integer(lines[2]));

  DatabaseStore merged;
  for (std::size_t i = 3; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    List which = kCommitted;
    if (!line.empty() && line[0] == 'P') {
      which = kPending;
      line.remove_prefix(1);
    }
    Kind kind = kRecords;
    if (!line.empty() && line[0] == 'T') {
      kind = kTypes;
      line.remove_prefix(1);
      round_trip_type(line);
    } else {
      round_trip_record(line);
    }
    merged.list(kind, which).emplace_back(line);
    compare_names(line_field(line, record_field::kName),
                  line_field(lines[i - 1], record_field::kName));
  }
  compare_names(text, tags);
  repair_type_references(merged);  // as after opening a file

  auto db = make_ref<WalletDB>();
  db->apply_merged_store(merged, {}, {});
  const auto all = db->ids(kRecords);
  const auto found = db->filter_records(0, text, {});
  std::size_t f = 0;
  for (std::int32_t id : all) {
    bool expected = reference_text_match(db->object_line(kRecords, id), text);
    bool listed = f < found.size() && found[f] == id;
    check(expected == listed);
    if (listed) ++f;
  }
  check(f == found.size());
  for (std::int32_t id : db->filter_records(type_filter, text, tags)) {
    const std::string& line = db->object_line(kRecords, id);
    check(reference_text_match(line, text));
    check(type_filter == 0 || record_type_id(line) == type_filter);
  }

  Ref<RecordSet> set = db->create_record_set();
  set->set_filter(type_filter, tovr::from_utf8(text), tovr::from_utf8(tags));
  set->record_ids();
  for (std::int32_t type_id : set->type_ids()) db->records_of_type(type_id);
  db->tags();
  set->set_filter(0, {}, {});
  check(set->record_count() == all.size());

  // A few objects through the cache, and a type change carried into its records.
  for (std::size_t i = 0; i < std::min<std::size_t>(all.size(), 4); ++i) {
    Ref<Record> record = db->get_record(all[i]);
    record->record_type()->display_name();
  }
  if (db->type_count() > 0) {
    Ref<RecordType> type = db->type_at(0);
    WalletObj::make_editable(type);
    if (type->fields().empty())
      type->set_icon(type->icon() + 1);
    else
      type->remove_field(0);
    try {
      type->commit();
    } catch (const tovr::wallet::WalletError&) {
      // Another type with the same name: refused, nothing stored.
    }
  }
  check(set->record_count() == db->record_count());
  return 0;
}
