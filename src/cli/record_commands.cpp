// ls, ls types, ls tags, show, add, edit, rm.
#include <map>
#include <string>
#include <vector>

#include "cli/cli_errors.h"
#include "cli/commands.h"
#include "cli/json_writer.h"
#include "cli/lookup.h"
#include "cli/record_output.h"
#include "core/text.h"
#include "wallet/record_set.h"

namespace tovr::cli {

namespace {

using wallet::Record;
using wallet::RecordType;
using wallet::Ref;
using wallet::WalletDB;

// Line breaks typed on a command line (LF) become the wallet's CR LF.
std::u16string wallet_text(std::u16string_view text) {
  // Inserts CR before each LF not already preceded by one, so "a\nb\r\nc" becomes "a\r\nb\r\nc"
  // and an existing CR LF is not doubled.
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\n' && (i == 0 || text[i - 1] != u'\r')) out.push_back(u'\r');
    out.push_back(text[i]);
  }
  return out;
}

// Record types by id, looked up once per command.
class TypeNames {
 public:
  explicit TypeNames(WalletDB& db) : db_(db) {}
  // Each type is fetched from the database once per id and kept. The returned reference points
  // into a Ref held by the map, so it stays usable while this TypeNames lives.
  const RecordType& of(const Record& record) {
    auto found = types_.find(record.type_id());
    if (found == types_.end())
      found = types_.emplace(record.type_id(), db_.get_type(record.type_id())).first;
    return *found->second;
  }

 private:
  WalletDB& db_;
  std::map<std::int32_t, Ref<RecordType>> types_;
};

// The changes add and edit make to a record, in a fixed order: type, name, fields, tags, notes.
void apply_record_options(CommandContext& context, WalletDB& db, Ref<Record>& record,
                          const ParsedArguments& arguments, bool is_new) {
  // For a new record, run_add has already set the type and the name, so only the remaining options
  // apply. When both --rename and --name are given, --rename wins.
  if (!is_new) {
    if (auto type = arguments.value(u"--type")) record->set_type(find_type(db, *type));
    std::optional<std::u16string> name = arguments.value(u"--rename");
    if (!name) name = arguments.value(u"--name");
    if (name) record->set_name(*name);
  }

  // The type is read after --type may have changed it, so the field labels of --set and --ask are
  // looked up in the new type.
  const Ref<RecordType> type = record->record_type();
  for (const std::u16string& assignment : arguments.values(u"--set")) {
    // The split is at the first "=", so a value may contain "=" but a label cannot. For example,
    // "Login=a=b" sets Login to "a=b". An empty label is refused.
    const std::size_t equals = assignment.find(u'=');
    if (equals == std::u16string::npos || equals == 0)
      throw UsageError(u"--set takes FIELD=VALUE, not \"" + assignment + u"\"");
    const std::size_t field = find_field(*type, std::u16string_view(assignment).substr(0, equals));
    // A field with any style other than normal only gets a warning on standard error; its value is
    // still set.
    if (type->field_style(field) != wallet::FieldStyle::Normal)
      context.terminal().print_error(
          u"warning: the value of \"" + type->field_name(field) +
          u"\" was given on the command line, where other processes and the shell history can "
          u"see it; --ask \"" +
          type->field_name(field) + u"\" asks for it instead");
    record->set_value(field, wallet_text(std::u16string_view(assignment).substr(equals + 1)));
  }
  for (const std::u16string& field_name : arguments.values(u"--ask")) {
    const std::size_t field = find_field(*type, field_name);
    std::u16string value = context.terminal().read_secret(type->field_name(field) + u": ");
    record->set_value(field, wallet_text(value));
    // The typed secret is wiped once it has been stored in the record.
    wipe(value);
  }

  const bool star = arguments.has(u"--star"), unstar = arguments.has(u"--unstar");
  if (star && unstar) throw UsageError(u"--star and --unstar exclude each other");
  const std::optional<std::u16string> tags = arguments.value(u"--tags");
  if (tags || star || unstar) {
    // The starred mark is its own option: tags given as text never set or clear it.
    std::u16string words;
    // With --tags, the given text replaces all tags; with only --star or --unstar, the current
    // tags are kept. In both cases the starred mark is stripped and then added back from the
    // flags, so --tags "a b" on a starred record keeps it starred.
    for (const std::u16string& tag :
         tags ? plain_tags(Record::normalize_tags(*tags)) : plain_tags(record->tags()))
      words += tag + u" ";
    const bool starred = star || (!unstar && record->is_starred());
    if (starred) words += wallet::kStarredTag;
    record->set_tags(words);
  }
  if (auto notes = arguments.value(u"--notes")) record->set_notes(wallet_text(*notes));
}

// Ends a listing: the JSON document ({"...": [ ... ]}, closed here) or the text, as asked.
void print_listing(CommandContext& context, bool json_output, JsonWriter& json,
                   const std::u16string& text) {
  // The JSON document is built even for text output, so one loop serves both forms. It is closed
  // here and only the form asked for is printed.
  json.end_array();
  json.end_object();
  if (json_output)
    context.terminal().print_bytes(json.finish());
  else
    context.terminal().print(text);
}

}  // namespace

void run_ls(CommandContext& context, const ParsedArguments& arguments) {
  WalletDB& db = context.open_wallet();
  // type_filter stays 0 when no --type is given. Every --tag and the --starred mark are joined
  // into one space-separated tag list for the filter.
  std::int32_t type_filter = 0;
  if (auto type = arguments.value(u"--type")) type_filter = find_type(db, *type);
  std::u16string tags;
  for (const std::u16string& tag : arguments.values(u"--tag")) tags += tag + u" ";
  if (arguments.has(u"--starred")) tags += wallet::kStarredTag;
  const std::u16string search = arguments.value(u"--search").value_or(u"");

  Ref<wallet::RecordSet> records = db.create_record_set();
  records->set_filter(type_filter, search, tags);
  TypeNames types(db);
  const bool json_output = arguments.has(u"--json");
  JsonWriter json;
  std::u16string text;
  json.begin_object();
  json.key(u"records");
  json.begin_array();
  for (std::int32_t id : records->record_ids()) {
    const Ref<Record> record = db.get_record(id);
    if (json_output) {
      json.begin_object();
      write_record_summary(json, *record, types.of(*record));
      json.end_object();
    } else {
      text += record_list_line(*record, types.of(*record)) + u"\n";
    }
  }
  print_listing(context, json_output, json, text);
}

void run_ls_types(CommandContext& context, const ParsedArguments& arguments) {
  WalletDB& db = context.open_wallet();
  Ref<wallet::RecordSet> set = db.create_record_set();
  const bool json_output = arguments.has(u"--json");
  JsonWriter json;
  std::u16string text;
  json.begin_object();
  json.key(u"types");
  json.begin_array();
  for (std::int32_t id : set->type_ids()) {
    const Ref<RecordType> type = db.get_type(id);
    const std::int32_t count = db.records_of_type(id);
    if (json_output) {
      json.begin_object();
      // Ids are written as unsigned, so a pending id stored as a negative int32 such as
      // -2147483648 appears as 2147483648. Only the unassigned type keeps -1.
      json.field(u"id", id == -1 ? std::int64_t{-1}
                                 : static_cast<std::int64_t>(static_cast<std::uint32_t>(id)));
      json.field(u"name", type->display_name());
      json.field(u"records", count);
      json.field(u"icon", type->icon());
      json.key(u"fields");
      json.begin_array();
      for (std::size_t i = 0; i < type->fields().size(); ++i) {
        json.begin_object();
        json.field(u"name", type->field_name(i));
        json.field(u"kind", field_kind_word(type->field_kind(i)));
        json.field(u"style", field_style_word(type->field_style(i)));
        json.end_object();
      }
      json.end_array();
      json.end_object();
    } else {
      // The text id column shows "-" for the unassigned type and is padded to at least 11
      // characters, the width of a pending id.
      std::u16string id_column = id == -1 ? std::u16string(u"-") : id_text(id);
      id_column.resize(std::max<std::size_t>(id_column.size(), 11), u' ');
      text += id_column + u" " + type->display_name() + u"  (" + to_decimal_signed(count) + u")\n";
    }
  }
  print_listing(context, json_output, json, text);
}

void run_ls_tags(CommandContext& context, const ParsedArguments& arguments) {
  WalletDB& db = context.open_wallet();
  const bool json_output = arguments.has(u"--json");
  std::int32_t starred = 0;
  JsonWriter json;
  std::u16string text;
  json.begin_object();
  json.key(u"tags");
  json.begin_array();
  for (const wallet::TagEntry& entry : db.tags()) {
    // The starred mark is counted like a tag but shown on its own.
    if (entry.tag == wallet::kStarredTag) {
      starred = entry.count;
      continue;
    }
    if (json_output) {
      json.begin_object();
      json.field(u"tag", entry.tag);
      json.field(u"records", entry.count);
      json.end_object();
    } else {
      text += entry.tag + u"  (" + to_decimal_signed(entry.count) + u")\n";
    }
  }
  // This closes the document by hand rather than through print_listing, because the starred count
  // must follow the array inside the object.
  json.end_array();
  json.field(u"starred", starred);
  json.end_object();
  if (json_output) {
    context.terminal().print_bytes(json.finish());
  } else {
    if (starred) text = u"* starred  (" + to_decimal_signed(starred) + u")\n" + text;
    context.terminal().print(text);
  }
}

void run_show(CommandContext& context, const ParsedArguments& arguments) {
  WalletDB& db = context.open_wallet();
  const Ref<Record> record = db.get_record(find_record(db, arguments.positionals().at(0)));
  const Ref<RecordType> type = record->record_type();
  const bool json_output = arguments.has(u"--json");
  // --field prints that one value unmasked, whether or not --reveal is given, and ignores the
  // other output options.
  if (auto field_name = arguments.value(u"--field")) {
    // One value alone, unmasked: for scripts.
    const std::size_t field = find_field(*type, *field_name);
    if (json_output) {
      JsonWriter json;
      json.begin_object();
      json.field(u"field", type->field_name(field));
      json.field(u"value", record->value(field));
      json.end_object();
      context.terminal().print_bytes(json.finish());
    } else {
      context.terminal().print(record->value(field) + u"\n");
    }
    return;
  }
  const bool reveal = arguments.has(u"--reveal");
  if (json_output) {
    JsonWriter json;
    write_record_details(json, *record, *type, reveal);
    context.terminal().print_bytes(json.finish());
  } else {
    context.terminal().print(record_details(*record, *type, reveal));
  }
}

// A record without a name could not be found by name, and its exported line would stop an
// import of that file.
void refuse_empty_name(const ParsedArguments& arguments) {
  // Both spellings are checked, since edit accepts either as the new name.
  for (std::u16string_view option : {u"--name", u"--rename"}) {
    const std::optional<std::u16string> name = arguments.value(option);
    if (name && name->empty())
      throw UsageError(std::u16string(option) + u" needs a name that is not empty");
  }
}

// The required options are checked before the wallet is opened. The id printed is the new record's
// id, shown in the same "#ID" form that names it later.
void run_add(CommandContext& context, const ParsedArguments& arguments) {
  const std::optional<std::u16string> type_name = arguments.value(u"--type");
  const std::optional<std::u16string> name = arguments.value(u"--name");
  if (!type_name || !name) throw UsageError(u"add needs --type TYPE and --name NAME");
  refuse_empty_name(arguments);
  WalletDB& db = context.open_wallet();
  // The name is set here because apply_record_options skips type and name when is_new is true.
  Ref<Record> record = db.new_record(find_type(db, *type_name));
  record->set_name(*name);
  apply_record_options(context, db, record, arguments, true);
  record->commit();
  db.save();
  context.terminal().print(id_text(record->id()) + u"\n");
}

void run_edit(CommandContext& context, const ParsedArguments& arguments) {
  static constexpr std::u16string_view kChanges[] = {u"--type",  u"--rename", u"--name",
                                                     u"--set",   u"--ask",    u"--tags",
                                                     u"--notes", u"--star",   u"--unstar"};
  bool any = false;
  // edit refuses to run when none of these change options is present, so a command that would
  // change nothing still fails.
  for (std::u16string_view option : kChanges) any = any || arguments.has(option);
  if (!any) throw UsageError(u"edit needs at least one change");
  refuse_empty_name(arguments);
  WalletDB& db = context.open_wallet();
  Ref<Record> record = db.get_record(find_record(db, arguments.positionals().at(0)));
  // The record is made editable before any change is applied. commit and then save write it out.
  wallet::WalletObj::make_editable(record);
  apply_record_options(context, db, record, arguments, false);
  record->commit();
  db.save();
}

void run_rm(CommandContext& context, const ParsedArguments& arguments) {
  WalletDB& db = context.open_wallet();
  // Removes the record and saves. A name shared by several records is refused by find_record
  // before anything is removed.
  db.get_record(find_record(db, arguments.positionals().at(0)))->remove();
  db.save();
}

}  // namespace tovr::cli
