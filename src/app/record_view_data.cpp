/*
 * Builds the record view's plain data from a wallet record and works out what the Tags in its
 * markup ask for. record_view_data copies the name, the type's fields, the tags without the
 * starred mark, and the notes. find_record_view_data loads a record only after finding its id in
 * the database's listed ids. record_view_action maps a Tag to a command. field_link_target,
 * link_to_open and copy_text turn that command into a link or a clipboard text. They check the
 * field index again against the data itself.
 */
#include "app/record_view_data.h"

#include <algorithm>

#include "core/text.h"
#include "wallet/wallet_db.h"

namespace tovr::app {

using wallet::FieldKind;

namespace {

constexpr std::u16string_view kTagPrefix = u"tovrin::";

bool starts_with_ignoring_case(std::u16string_view text, std::u16string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (ascii_lower(text[i]) != ascii_lower(prefix[i])) return false;
  }
  return true;
}

bool is_space(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

std::u16string_view trimmed(std::u16string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// The tags without the starred mark, joined by single spaces.
std::u16string plain_tags(std::u16string_view tags) {
  std::u16string out;
  while (!tags.empty()) {
    const std::size_t space = tags.find(u' ');
    const std::u16string_view word = tags.substr(0, space);
    if (!word.empty() && word != wallet::kStarredTag) {
      if (!out.empty()) out += u' ';
      out += word;
    }
    if (space == std::u16string_view::npos) break;
    tags.remove_prefix(space + 1);
  }
  return out;
}

// The decimal number that is all of text, if it is one below limit.
std::optional<std::size_t> field_number(std::u16string_view text, std::size_t limit) {
  // Four digits at most keeps n at or below 9999, well away from overflow. Signs, spaces and any
  // other character are refused, so "03" with limit 5 gives 3 but "3 " gives nothing.
  if (text.empty() || text.size() > 4) return std::nullopt;
  std::size_t n = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return std::nullopt;
    n = n * 10 + static_cast<std::size_t>(c - u'0');
  }
  if (n >= limit) return std::nullopt;
  return n;
}

}  // namespace

RecordViewData record_view_data(const wallet::Record& record) {
  RecordViewData data;
  const auto type = record.record_type();
  // An icon index outside 0 to 77 falls back to icon 0.
  data.icon = record.icon() >= 0 && record.icon() < kRecordIconCount ? record.icon() : 0;
  data.description = record.name();
  data.type_name = type->display_name();
  data.fields.reserve(type->field_count());
  // Every field of the type gets an entry, even with an empty value, so data.fields[i] stays field
  // i and the copy and open Tags can index it directly.
  for (std::size_t i = 0; i < type->field_count(); ++i) {
    data.fields.push_back(
        {type->field_name(i), record.value(i), type->field_kind(i), type->field_style(i)});
  }
  data.tags = plain_tags(record.tags());
  data.starred = record.is_starred();
  data.notes = record.notes();
  return data;
}

std::optional<RecordViewData> find_record_view_data(wallet::WalletDB& db, std::int32_t id) {
  // Only ids found in the listed records reach get_record; -1 is refused without searching.
  if (id == -1) return std::nullopt;
  const std::vector<std::int32_t>& ids = db.ids(wallet::kRecords);
  if (std::find(ids.begin(), ids.end(), id) == ids.end()) return std::nullopt;
  return record_view_data(*db.get_record(id));
}

std::optional<std::u16string> field_link_target(const RecordViewField& field) {
  const std::u16string_view value = trimmed(field.value);
  if (value.empty()) return std::nullopt;
  switch (field.kind) {
    case FieldKind::Url:
      if (starts_with_ignoring_case(value, u"http://") ||
          starts_with_ignoring_case(value, u"https://")) {
        return std::u16string(value);
      }
      return u"http://" + std::u16string(value);
    case FieldKind::Email:
      if (starts_with_ignoring_case(value, u"mailto:")) return std::u16string(value);
      return u"mailto:" + std::u16string(value);
    default:
      return std::nullopt;
  }
}

RecordViewAction record_view_action(std::u16string_view tag, std::size_t field_count) {
  // A Tag without the prefix, in any case, is a link to open, kept unchanged.
  if (!starts_with_ignoring_case(tag, kTagPrefix)) {
    return {RecordViewCommand::OpenLink, 0, std::u16string(tag)};
  }
  // The rest is lowercased once, so "Copy 2" and "NEXT_RECORD" match the lowercase names below.
  const std::u16string name = ascii_lower(tag.substr(kTagPrefix.size()));
  static constexpr struct {
    std::u16string_view name;
    RecordViewCommand command;
  } kFixed[] = {
      {u"prev_record", RecordViewCommand::PreviousRecord},
      {u"next_record", RecordViewCommand::NextRecord},
      {u"floating", RecordViewCommand::OpenFloating},
      {u"normal_view", RecordViewCommand::CloseFloating},
      {u"field_show", RecordViewCommand::ToggleMask},
      {u"copy_tags", RecordViewCommand::CopyTags},
      {u"copy_notes", RecordViewCommand::CopyNotes},
  };
  for (const auto& fixed : kFixed) {
    if (name == fixed.name) return {fixed.command, 0, {}};
  }
  for (const auto& [prefix, command] :
       {std::pair{std::u16string_view(u"copy "), RecordViewCommand::CopyField},
        std::pair{std::u16string_view(u"open "), RecordViewCommand::OpenField}}) {
    // Once the "copy " or "open " prefix matches, the command is settled. A bad number gives None
    // instead of trying the next prefix: "open 7" with 5 fields gives None.
    if (name.starts_with(prefix)) {
      if (auto n = field_number(std::u16string_view(name).substr(prefix.size()), field_count)) {
        return {command, *n, {}};
      }
      return {};
    }
  }
  // An unknown name after the prefix gives None, never OpenLink.
  return {};
}

std::optional<std::u16string> link_to_open(const RecordViewData& data,
                                           const RecordViewAction& action) {
  if (action.command == RecordViewCommand::OpenLink) return action.link;
  // The index is checked against this data's fields, not against the field_count the action was
  // built with.
  if (action.command != RecordViewCommand::OpenField || action.field >= data.fields.size()) {
    return std::nullopt;
  }
  return field_link_target(data.fields[action.field]);
}

std::optional<CopyText> copy_text(const RecordViewData& data, const RecordViewAction& action) {
  CopyText copy;
  switch (action.command) {
    case RecordViewCommand::CopyTags:
      copy = {data.tags, u"Tags"};
      break;
    case RecordViewCommand::CopyNotes:
      copy = {data.notes, u"Notes"};
      break;
    case RecordViewCommand::CopyField: {
      if (action.field >= data.fields.size()) return std::nullopt;
      const RecordViewField& field = data.fields[action.field];
      copy = {field.value, field.title};
      break;
    }
    default:
      return std::nullopt;
  }
  // An empty text, such as a record without notes, gives nothing to copy.
  if (copy.text.empty()) return std::nullopt;
  return copy;
}

}  // namespace tovr::app
