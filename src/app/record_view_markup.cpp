/*
 * Fills the record view's templates with one record's data. build_header_markup fills the header
 * in a single placeholder pass. build_fields_markup first fills the row template once for each
 * field that has a value and joins the rows. It then places those rows, the tags and the notes
 * into the page template. Every value is escaped before it goes in. Because fill_placeholders
 * never scans a replacement again, neither escaped values nor finished rows are changed by later
 * placeholder words.
 */
#include "app/record_view_markup.h"

#include <array>

#include "app/markup_text.h"
#include "core/text.h"
#include "wallet/field_mask.h"

namespace tovr::app {

using wallet::FieldStyle;

namespace {

constexpr std::u16string_view kFieldsMarker = u"<!-- __TOVRIN_WALLET_RECORD_FIELDS__ -->";

// The displayed value of one row: masked text, a link, or the value itself; always escaped.
std::u16string displayed_value(const RecordViewField& field, std::size_t index, bool masked,
                               std::u16string_view link_colour) {
  // When unmasked, every field counts as Normal, so mask_value is used only while masked, and a
  // Normal field is shown in full even then.
  const FieldStyle style = masked ? field.style : FieldStyle::Normal;
  if (style != FieldStyle::Normal) return escape_markup(wallet::mask_value(style, field.value));
  const std::u16string shown = escape_markup(field.value);
  // Only values that field_link_target accepts (URL or e-mail kinds, not empty after trimming)
  // become hyperlinks; the Tag names the field index, not the value.
  if (!field_link_target(field)) return shown;
  return u"<Hyperlink Foreground=\"" + escape_markup(link_colour) + u"\" Tag=\"tovrin::open " +
         to_decimal(static_cast<std::uint32_t>(index)) + u"\">" + shown + u"</Hyperlink>";
}

}  // namespace

std::u16string record_icon_source(std::int32_t icon) {
  if (icon < 0 || icon >= kRecordIconCount) icon = 0;
  std::u16string number = to_decimal(static_cast<std::uint32_t>(icon));
  // Pads to three digits: icon 7 gives "007" and the address "qrc:/icons/record/007.svg".
  number.insert(0, 3 - number.size(), u'0');
  return u"qrc:/icons/record/" + number + u".svg";
}

std::u16string build_header_markup(const RecordViewTemplates& templates, const RecordViewData& data,
                                   bool masked) {
  const std::u16string icon = record_icon_source(data.icon);
  const std::u16string description = escape_markup(data.description);
  const std::u16string type_name = escape_markup(data.type_name);
  const std::array placeholders = {
      Placeholder{u"000.png", icon},
      Placeholder{u"TW_Description", description},
      Placeholder{u"TW_Record_type", type_name},
      Placeholder{u"starred.png",
                  data.starred ? u"qrc:/forms/starred.svg" : u"qrc:/forms/unstarred.svg"},
      Placeholder{u"TW_Starred_text", data.starred ? u"Starred" : u"Not starred"},
      // Masked: the button shows what pressing it does, revealing the values.
      Placeholder{u"btn_show.png", masked ? u"qrc:/forms/unmask.svg" : u"qrc:/forms/mask.svg"},
      // The button's tooltip and accessible name say what pressing it does.
      Placeholder{u"TW_Mask_text", masked ? u"Show data" : u"Mask data"},
  };
  return fill_placeholders(templates.header, placeholders);
}

std::u16string build_fields_markup(const RecordViewTemplates& templates, const RecordViewData& data,
                                   bool masked) {
  std::u16string rows;
  for (std::size_t i = 0; i < data.fields.size(); ++i) {
    const RecordViewField& field = data.fields[i];
    // A field without a value gets no row, but i still counts it, so a row's copy and open Tags
    // name the right entry of data.fields.
    if (field.value.empty()) continue;
    const std::u16string title = escape_markup(field.title);
    const std::u16string shown = displayed_value(field, i, masked, templates.link_colour);
    const std::u16string copy_tag = u"tovrin::copy " + to_decimal(static_cast<std::uint32_t>(i));
    const std::array placeholders = {
        Placeholder{u"TW_Field_title", title},
        Placeholder{u"TW_Field_data", shown},
        Placeholder{u"tovrin::copy", copy_tag},
    };
    rows += fill_placeholders(templates.row, placeholders);
  }
  const std::u16string tags = escape_markup(data.tags);
  const std::u16string notes = escape_markup(data.notes);
  // The rows are already filled, so this pass does not look for placeholder words inside them
  // again.
  const std::array placeholders = {
      Placeholder{kFieldsMarker, rows},
      Placeholder{u"TW_Tags_data", tags},
      Placeholder{u"TW_Notes_data", notes},
  };
  return fill_placeholders(templates.page, placeholders);
}

}  // namespace tovr::app
