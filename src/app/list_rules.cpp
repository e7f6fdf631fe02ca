#include "app/list_rules.h"

#include <utility>

#include "app/document.h"
#include "core/errors.h"
#include "core/text.h"
#include "wallet/record.h"
#include "wallet/record_type.h"

namespace tovr::app {

std::u16string tag_filter_of_row(std::int32_t value, std::u16string_view tag_text) {
  if (value == kAllTagsValue) return {};
  if (value == kStarredValue) return std::u16string(wallet::kStarredTag);
  return std::u16string(tag_text);
}

namespace {

// Whether the filter is applied with a query (true), or set quietly for the search box to query.
bool query_at_once(const CTovrinWalletDoc& doc, const CreatedItems& created) {
  // Right after a new record the search text stays, so that the new record can be found in it.
  return doc.search_text().empty() || created.record_id.has_value();
}

}  // namespace

bool select_type_row(CTovrinWalletDoc& doc, std::int32_t type_id, const CreatedItems& created) {
  const bool at_once = query_at_once(doc, created);
  doc.set_type_filter(type_id, at_once);
  return !at_once;
}

bool select_tag_row(CTovrinWalletDoc& doc, std::u16string tag, const CreatedItems& created) {
  const bool at_once = query_at_once(doc, created);
  doc.set_tag_filter(std::move(tag), at_once);
  return !at_once;
}

std::optional<int> refreshed_selection(std::optional<int> kept, int row_count,
                                       std::optional<int> created_row) {
  if (row_count <= 0) return std::nullopt;
  int row = created_row.value_or(kept.value_or(0));
  if (row < 0 || row >= row_count) row = 0;
  return row;
}

std::optional<int> selection_after_delete(int removed, int remaining) {
  if (remaining <= 0) return std::nullopt;
  return removed < remaining ? removed : remaining - 1;
}

std::u16string duplicate_type_name(std::u16string_view name, int attempt) {
  std::u16string result(name);
  result += u" copy";
  if (attempt >= 2) result += u" (" + to_decimal(static_cast<std::uint32_t>(attempt)) + u")";
  return result;
}

std::int32_t duplicate_type(wallet::WalletDB& db, std::int32_t type_id) {
  const wallet::Ref<wallet::RecordType> source = db.get_type(type_id);
  wallet::Ref<wallet::RecordType> copy = db.new_type();
  for (std::size_t i = 0; i < source->field_count(); ++i)
    copy->append_field(source->field_name(i), source->field_kind(i), source->field_style(i));
  copy->set_icon(source->icon());
  std::optional<wallet::WalletError> last_error;
  for (int attempt = 1; attempt <= kDuplicateTypeAttempts; ++attempt) {
    try {
      copy->set_name(duplicate_type_name(source->name(), attempt));
      copy->commit();
      return copy->id();
    } catch (const wallet::WalletError& e) {
      // A name in use (or one the type refuses): the next attempt may be free.
      last_error = e;
    }
  }
  throw *last_error;
}

std::int32_t duplicate_record(wallet::WalletDB& db, std::int32_t record_id) {
  const wallet::Ref<wallet::Record> source = db.get_record(record_id);
  const wallet::Ref<wallet::RecordType> type = source->record_type();
  wallet::Ref<wallet::Record> copy = db.new_record(-1);
  copy->set_name(source->name() + u" copy");
  copy->set_tags(source->tags());
  copy->set_notes(source->notes());
  copy->set_icon(source->icon());
  copy->set_type(source->type_id());
  // set_type gave the copy its type's icon when the copy still had the no-type icon: the source's
  // own icon wins.
  copy->set_icon(source->icon());
  for (std::size_t i = 0; i < type->field_count(); ++i) copy->set_value(i, source->value(i));
  copy->commit();
  return copy->id();
}

}  // namespace tovr::app
