/*
 * Turns records into the command line's output forms: one list line, a detailed text with aligned
 * labels, and JSON summaries and details. Field values are masked by their display style unless
 * revealing is asked for. The starred mark is dropped from tag lists and reported on its own.
 */
#include "cli/record_output.h"

#include <algorithm>

#include "cli/lookup.h"
#include "wallet/field_mask.h"

namespace tovr::cli {

using wallet::FieldStyle;
using wallet::Record;
using wallet::RecordType;

// Splits on single spaces, dropping empty words and the starred mark, so "a  b" gives "a" and "b".
std::vector<std::u16string> plain_tags(std::u16string_view text) {
  std::vector<std::u16string> tags;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(u' ', start);
    if (end == std::u16string_view::npos) end = text.size();
    const std::u16string_view word = text.substr(start, end - start);
    if (!word.empty() && word != wallet::kStarredTag) tags.emplace_back(word);
    start = end + 1;
  }
  return tags;
}

std::u16string record_list_line(const Record& record, const RecordType& type) {
  std::u16string id = id_text(record.id());
  // Ids line up under each other up to pending ids (11 characters).
  id.resize(std::max<std::size_t>(id.size(), 11), u' ');
  std::u16string line = id + u" " + record.name() + u"  (" + type.display_name() + u")";
  if (record.is_starred()) line += u"  *";
  return line;
}

void write_record_summary(JsonWriter& json, const Record& record, const RecordType& type) {
  // Ids are written as unsigned so that pending ids are positive. Only a type id of -1 stays
  // negative.
  json.field(u"id", static_cast<std::int64_t>(static_cast<std::uint32_t>(record.id())));
  json.field(u"name", record.name());
  json.field(u"type", type.display_name());
  json.field(u"type_id",
             record.type_id() == -1
                 ? std::int64_t{-1}
                 : static_cast<std::int64_t>(static_cast<std::uint32_t>(record.type_id())));
  json.field(u"icon", record.icon());
  json.key(u"tags");
  json.begin_array();
  for (const std::u16string& tag : plain_tags(record)) json.text(tag);
  json.end_array();
  json.field_bool(u"starred", record.is_starred());
  json.field(u"modified", static_cast<std::int64_t>(record.change_time()));
}

namespace {

struct Row {
  std::u16string label;
  std::u16string value;
};

std::u16string shown_value(const RecordType& type, std::size_t i, const std::u16string& value,
                           bool reveal) {
  return reveal ? value : wallet::mask_value(type.field_style(i), value);
}

// "label: value", labels padded to one width; continuation lines of a value indented under it.
void append_rows(std::u16string& out, const std::vector<Row>& rows) {
  // The width is the longest label plus one for the colon, and values start two columns after it.
  // For example, labels "Name" and "Tags" give a width of 5, so "Name:" is followed by two spaces.
  // Continuation lines are indented by the same seven columns.
  std::size_t width = 0;
  for (const Row& row : rows) width = std::max(width, row.label.size() + 1);
  for (const Row& row : rows) {
    std::u16string label = row.label + u":";
    label.resize(width + 2, u' ');
    out += label;
    for (char16_t c : row.value) {
      out.push_back(c);
      if (c == u'\n') out.append(width + 2, u' ');
    }
    out += u"\n";
  }
}

}  // namespace

std::u16string record_details(const Record& record, const RecordType& type, bool reveal) {
  std::vector<Row> head = {
      {u"Name", record.name()}, {u"Type", type.display_name()}, {u"Id", id_text(record.id())}};
  // The Starred and Tags rows appear only when they apply, and fields with empty values are left
  // out of the text.
  if (record.is_starred()) head.push_back({u"Starred", u"yes"});
  std::u16string tags;
  for (const std::u16string& tag : plain_tags(record)) tags += (tags.empty() ? u"" : u" ") + tag;
  if (!tags.empty()) head.push_back({u"Tags", tags});

  std::vector<Row> fields;
  for (std::size_t i = 0; i < type.field_count(); ++i) {
    const std::u16string& value = record.value(i);
    if (!value.empty()) fields.push_back({type.field_name(i), shown_value(type, i, value, reveal)});
  }

  std::u16string out;
  append_rows(out, head);
  if (!fields.empty()) {
    out += u"\n";
    append_rows(out, fields);
  }
  if (!record.notes().empty()) {
    out += u"\nNotes:\n" + record.notes();
    // A newline is added only when the notes do not already end with one, so the output always
    // ends on a line end.
    if (record.notes().back() != u'\n') out += u"\n";
  }
  return out;
}

void write_record_details(JsonWriter& json, const Record& record, const RecordType& type,
                          bool reveal) {
  json.begin_object();
  write_record_summary(json, record, type);
  json.field(u"notes", record.notes());
  json.key(u"fields");
  json.begin_array();
  // Unlike the text form, JSON lists every field of the type, including those with empty values.
  for (std::size_t i = 0; i < type.field_count(); ++i) {
    const std::u16string& value = record.value(i);
    const std::u16string shown = shown_value(type, i, value, reveal);
    json.begin_object();
    json.field(u"name", type.field_name(i));
    json.field(u"kind", field_kind_word(type.field_kind(i)));
    json.field(u"style", field_style_word(type.field_style(i)));
    json.field(u"value", shown);
    // "masked" is true only when masking changed the value; a value that masking leaves as it is
    // reports false.
    json.field_bool(u"masked", shown != value);
    json.end_object();
  }
  json.end_array();
  json.end_object();
}

}  // namespace tovr::cli
