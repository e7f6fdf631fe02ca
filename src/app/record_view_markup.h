#pragma once
// The record view's markup: its templates filled with one record. A look of the view (the docked
// view, the floating window) is three templates: the header, the fields page and one field row.
//
// Placeholder words the templates may hold (each replaced wherever it occurs, in one pass, so a
// value that contains one of these words is shown as typed):
//   header: "000.png" (the record icon's picture), "TW_Description", "TW_Record_type",
//           "starred.png" (starred or unstarred picture), "TW_Starred_text" ("Starred" or "Not
//           starred"), "btn_show.png" (the mask button's picture for the current state),
//           "TW_Mask_text" (its tooltip: "Show data" while masked, "Mask data" otherwise);
//   page:   "TW_Tags_data", "TW_Notes_data", "<!-- __TOVRIN_WALLET_RECORD_FIELDS__ -->" (the
//           field rows);
//   row:    "TW_Field_title", "TW_Field_data" (the value, masked by the field's display style or
//           as a link), "tovrin::copy" (becomes "tovrin::copy N", N the field's index: the copy
//           button's Tag never holds the value itself).
// Every text put in is escaped (escape_markup). Pictures are named by "qrc:" addresses of the
// application's resources.
#include <string>
#include <string_view>

#include "app/record_view_data.h"

namespace tovr::app {

struct RecordViewTemplates {
  std::u16string header;
  std::u16string page;
  std::u16string row;
  /// Colour of the links made from URL and e-mail values ("#AARRGGBB"), chosen for the look's
  /// background.
  std::u16string link_colour;
};

/// The header's markup for data; masked selects the mask button's picture.
std::u16string build_header_markup(const RecordViewTemplates& templates, const RecordViewData& data,
                                   bool masked);

/// The fields page's markup: one row per field with a value, in field order. When masked, each
/// value is shown by its field's display style (wallet::mask_value); otherwise in full, URL and
/// e-mail values as links whose Tag is "tovrin::open N".
std::u16string build_fields_markup(const RecordViewTemplates& templates, const RecordViewData& data,
                                   bool masked);

/// The resource address of record icon index (outside 0 to 77: icon 0).
std::u16string record_icon_source(std::int32_t icon);

}  // namespace tovr::app
