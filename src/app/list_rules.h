#pragma once
// How the Types, Tags and Records lists of the main window drive the document: the values their
// rows carry, what selecting a row does to the filters, which row a refresh or a deletion
// selects, and how duplicates are named and made. No Qt; the list widgets call these.
// Same thread as the document.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "wallet/wallet_db.h"

namespace tovr::app {

class CTovrinWalletDoc;

// ---- Row values --------------------------------------------------------------------------------

/// Types list: "All Types" is 0, the unassigned type -1, every other row its type's id.
inline constexpr std::int32_t kAllTypesValue = 0;
/// Tags list: "All" is -1, the starred mark -2, every other row its index in the tag index.
inline constexpr std::int32_t kAllTagsValue = -1;
inline constexpr std::int32_t kStarredValue = -2;

/// Only real types can be edited, duplicated or deleted.
inline bool is_real_type(std::int32_t value) { return value != kAllTypesValue && value != -1; }

/// The tag filter a Tags row stands for: empty for "All", the starred mark for the starred row,
/// else the tag (tag_text, as the tag index holds it).
std::u16string tag_filter_of_row(std::int32_t value, std::u16string_view tag_text);

// ---- Selection ---------------------------------------------------------------------------------

/// The created-type and created-record marks: set after an item was made or edited, so that the
/// next refresh of its list selects it; cleared after the refresh that followed the change.
struct CreatedItems {
  std::optional<std::int32_t> type_id;
  std::optional<std::int32_t> record_id;
  void clear() { type_id.reset(), record_id.reset(); }
};

/// A row of Types (type_id) or Tags (tag) was selected: the filter is applied. With a search text
/// present (and no record just created) the filter is set without a query and the answer is true:
/// the caller then empties the search box, whose change notice queries once with both changes.
bool select_type_row(CTovrinWalletDoc& doc, std::int32_t type_id, const CreatedItems& created);
bool select_tag_row(CTovrinWalletDoc& doc, std::u16string tag, const CreatedItems& created);

/// The row a refresh selects among row_count rows: the created row when there is one, else the
/// row selected before (kept; nullopt for none, which counts as row 0), row 0 when that is past
/// the end; nullopt when there are no rows.
std::optional<int> refreshed_selection(std::optional<int> kept, int row_count,
                                       std::optional<int> created_row);

/// The row selected after row removed was deleted and remaining rows are left: the same index, or
/// the new last row when the last was removed; nullopt when none are left.
std::optional<int> selection_after_delete(int removed, int remaining);

// ---- Duplicates --------------------------------------------------------------------------------

/// Type duplicates try names in turn: attempt 1 is name + " copy", attempt n from 2 on
/// "name copy (n)".
std::u16string duplicate_type_name(std::u16string_view name, int attempt);
inline constexpr int kDuplicateTypeAttempts = 99;

/// Duplicates the real type type_id: the same fields (name, kind, style) and icon under the first
/// name of duplicate_type_name the database accepts. Answers the new type's id. When no attempt
/// was accepted, the last attempt's error passes on; any other error passes on at once.
std::int32_t duplicate_type(wallet::WalletDB& db, std::int32_t type_id);

/// Duplicates the record record_id: no counter, the name + " copy" every time; the same type,
/// tags (the starred mark with them), notes, icon and values. Answers the new record's id.
/// Errors pass on.
std::int32_t duplicate_record(wallet::WalletDB& db, std::int32_t record_id);

}  // namespace tovr::app
