#pragma once
// What the record view shows of one record, copied out of the database when the record is loaded,
// and what its links, copy buttons and toolbar buttons mean. Shared by the docked record view and
// the floating window; needs no widgets.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wallet/record.h"
#include "wallet/record_type.h"

namespace tovr::wallet {
class WalletDB;
}

namespace tovr::app {

/// Number of record icons (indexes 0 to 77); an index outside shows icon 0.
inline constexpr std::int32_t kRecordIconCount = 78;

struct RecordViewField {
  std::u16string title;  ///< the field's name
  std::u16string value;  ///< the record's value, unmasked
  wallet::FieldKind kind = wallet::FieldKind::Text;
  wallet::FieldStyle style = wallet::FieldStyle::Normal;
};

struct RecordViewData {
  std::int32_t icon = 0;
  std::u16string description;  ///< the record's name
  std::u16string type_name;    ///< the type's display name ("Unassigned" for none)
  /// One entry per field of the record's type, in field order (empty values included), so that
  /// an entry's index is the field's index.
  std::vector<RecordViewField> fields;
  std::u16string tags;  ///< the tags separated by single spaces, without the starred mark
  bool starred = false;
  std::u16string notes;  ///< line breaks CR LF
};

/// Copies what the view shows out of record; reads its type through the record's database.
/// Throws what the database throws for a type it cannot load.
RecordViewData record_view_data(const wallet::Record& record);

/// What the view shows of the record with id in db, or nothing when no listed record has that id
/// (-1, deleted, or from before the database was replaced). Throws what record_view_data throws.
std::optional<RecordViewData> find_record_view_data(wallet::WalletDB& db, std::int32_t id);

/// Where a link made from a field's value leads: for a URL field the value itself when it begins
/// with "http://" or "https://" (any case), else "http://" + value; for an e-mail field the value
/// when it begins with "mailto:" (any case), else "mailto:" + value. Surrounding white space is
/// left out. Nothing for other kinds and for empty values.
std::optional<std::u16string> field_link_target(const RecordViewField& field);

/// What a Tag of the record view's markup asks for.
enum class RecordViewCommand {
  None,            ///< a Tag of the view's own that names nothing (a field index out of range)
  PreviousRecord,  ///< "tovrin::prev_record"
  NextRecord,      ///< "tovrin::next_record"
  OpenFloating,    ///< "tovrin::floating"
  CloseFloating,   ///< "tovrin::normal_view"
  ToggleMask,      ///< "tovrin::field_show"
  CopyTags,        ///< "tovrin::copy_tags"
  CopyNotes,       ///< "tovrin::copy_notes"
  CopyField,       ///< "tovrin::copy N": field N's value
  OpenField,       ///< "tovrin::open N": field N's link
  OpenLink,        ///< any other Tag: its text is a link to open
};

struct RecordViewAction {
  RecordViewCommand command = RecordViewCommand::None;
  std::size_t field = 0;  ///< CopyField and OpenField
  std::u16string link;    ///< OpenLink
  bool operator==(const RecordViewAction&) const = default;
};

/// The meaning of a Tag (compared without regard to case). Field numbers are checked against
/// field_count: a number that is not below it gives None.
RecordViewAction record_view_action(std::u16string_view tag, std::size_t field_count);

/// The link an action opens: field N's link for OpenField, the Tag's text for OpenLink; nothing
/// for other actions or a field without a link. The link opener decides whether it is opened.
std::optional<std::u16string> link_to_open(const RecordViewData& data,
                                           const RecordViewAction& action);

/// A text to put on the clipboard. Everything the wallet copies is private: the clipboard service
/// marks all of it for clipboard histories to skip.
struct CopyText {
  std::u16string text;
  std::u16string label;  ///< what was copied, for the user ("Password", "Tags", "Notes")
};

/// The text a copy action takes (always unmasked); nothing for other actions and empty texts.
std::optional<CopyText> copy_text(const RecordViewData& data, const RecordViewAction& action);

}  // namespace tovr::app
