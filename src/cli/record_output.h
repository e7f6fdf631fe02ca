#pragma once
// How records and their parts are written out: the one-line listing, the detail view (masked by
// display style unless revealed) and their JSON forms.
#include <string>
#include <string_view>
#include <vector>

#include "cli/json_writer.h"
#include "wallet/record.h"
#include "wallet/record_type.h"

namespace tovr::cli {

/// The words of a normalised tag text without the starred mark.
std::vector<std::u16string> plain_tags(std::u16string_view tags);
inline std::vector<std::u16string> plain_tags(const wallet::Record& record) {
  return plain_tags(record.tags());
}

/// "#ID  NAME  (TYPE)", with "  *" after it for a starred record.
std::u16string record_list_line(const wallet::Record& record, const wallet::RecordType& type);

/// The fields every record's JSON form has: "id", "name", "type", "type_id" (-1 for no type),
/// "icon", "tags" (array, without the starred mark), "starred", "modified" (seconds since 1970).
void write_record_summary(JsonWriter& json, const wallet::Record& record,
                          const wallet::RecordType& type);

/// The detail view: name, type, id, starred mark and tags, then one line per field with a value
/// (masked by its display style unless reveal), then the notes.
std::u16string record_details(const wallet::Record& record, const wallet::RecordType& type,
                              bool reveal);

/// The JSON form of the detail view: the summary, "notes", and "fields", one object per field of
/// the type with "name", "kind", "style", "value" (masked by its style unless reveal) and
/// "masked" (whether value differs from the stored value).
void write_record_details(JsonWriter& json, const wallet::Record& record,
                          const wallet::RecordType& type, bool reveal);

}  // namespace tovr::cli
