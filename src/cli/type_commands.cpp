// type add, type edit, type rm: record types with their fields, kinds and display styles.
#include <string>
#include <vector>

#include "cli/cli_errors.h"
#include "cli/commands.h"
#include "cli/lookup.h"
#include "core/text.h"

namespace tovr::cli {

namespace {

using wallet::RecordType;
using wallet::Ref;
using wallet::WalletDB;

// One parsed --field, --add-field or --change-field value; a kind or style left out of the text
// stays text and normal.
struct FieldSpec {
  std::u16string name;
  wallet::FieldKind kind = wallet::FieldKind::Text;
  wallet::FieldStyle style = wallet::FieldStyle::Normal;
};

// NAME[:KIND[:STYLE]], for example "PIN:number:password".
FieldSpec parse_field_spec(std::u16string_view text) {
  // Splits at every colon: "PIN:number:password" gives three parts, "PIN" gives one, and "a:b:c:d"
  // gives four, which is refused below.
  std::vector<std::u16string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t colon = text.find(u':', start);
    // With no colon left the length is npos, which takes the rest of the text.
    parts.push_back(text.substr(start, colon == std::u16string_view::npos ? colon : colon - start));
    if (colon == std::u16string_view::npos) break;
    start = colon + 1;
  }
  // A name is required, so ":number" is refused too.
  if (parts.size() > 3 || parts[0].empty())
    throw UsageError(u"A field is NAME[:KIND[:STYLE]], not \"" + std::u16string(text) + u"\"");
  FieldSpec parsed{std::u16string(parts[0])};
  if (parts.size() > 1) parsed.kind = parse_field_kind(parts[1]);
  if (parts.size() > 2) parsed.style = parse_field_style(parts[2]);
  return parsed;
}

// "LEFT=RIGHT" split at its first "=", both sides required.
std::pair<std::u16string, std::u16string> split_pair(std::u16string_view option,
                                                     std::u16string_view text) {
  // Example: "Old=New" gives Old and New, and "a=b=c" gives a and b=c; "=x", "x=" and text without
  // "=" are refused.
  const std::size_t equals = text.find(u'=');
  if (equals == std::u16string_view::npos || equals == 0 || equals + 1 == text.size())
    throw UsageError(std::u16string(option) + u" takes two parts joined by \"=\", not \"" +
                     std::u16string(text) + u"\"");
  return {std::u16string(text.substr(0, equals)), std::u16string(text.substr(equals + 1))};
}

// Accepts one to nine decimal digits, few enough that the value cannot overflow before the range
// check; a non-digit marks the text invalid while the loop goes on. Example: "12" with the range 1
// to 5 is refused, and "3" gives 3.
std::uint32_t parse_number(std::u16string_view option, std::u16string_view text, std::uint32_t low,
                           std::uint32_t high) {
  std::uint64_t value = 0;
  bool valid = !text.empty() && text.size() <= 9;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') valid = false;
    value = value * 10 + static_cast<std::uint64_t>(c - u'0');
  }
  if (!valid || value < low || value > high)
    throw UsageError(std::u16string(option) + u" takes a number from " + to_decimal(low) + u" to " +
                     to_decimal(high) + u", not \"" + std::u16string(text) + u"\"");
  return static_cast<std::uint32_t>(value);
}

// The highest icon number that --icon accepts.
constexpr std::uint32_t kLastIcon = 77;

// find_type gives -1 for the unassigned type, which is refused here; any other type is made
// editable before it is returned, so callers can change or remove it.
Ref<RecordType> editable_type(WalletDB& db, std::u16string_view name_or_id) {
  const std::int32_t id = find_type(db, name_or_id);
  if (id == -1) throw UsageError(u"The unassigned type cannot be changed or removed");
  Ref<RecordType> type = db.get_type(id);
  wallet::WalletObj::make_editable(type);
  return type;
}

}  // namespace

void run_type_add(CommandContext& context, const ParsedArguments& arguments) {
  // Every --field is parsed before the wallet is opened, so a malformed one fails with nothing
  // opened or changed.
  std::vector<FieldSpec> fields;
  for (const std::u16string& text : arguments.values(u"--field"))
    fields.push_back(parse_field_spec(text));
  WalletDB& db = context.open_wallet();
  Ref<RecordType> type = db.new_type();
  type->set_name(arguments.positionals().at(0));
  if (auto icon = arguments.value(u"--icon"))
    type->set_icon(static_cast<std::int32_t>(parse_number(u"--icon", *icon, 0, kLastIcon)));
  // Fields keep the order of the --field options.
  for (const FieldSpec& field : fields) type->append_field(field.name, field.kind, field.style);
  type->commit();
  db.save();
  // The new type's id is the command's only output.
  context.terminal().print(id_text(type->id()) + u"\n");
}

void run_type_edit(CommandContext& context, const ParsedArguments& arguments) {
  static constexpr std::u16string_view kChanges[] = {
      u"--rename",       u"--icon",         u"--add-field", u"--remove-field",
      u"--rename-field", u"--change-field", u"--move-field"};
  // At least one of these options is required; a call that names only the type is refused.
  bool any = false;
  for (std::u16string_view option : kChanges) any = any || arguments.has(option);
  if (!any) throw UsageError(u"type edit needs at least one change");
  // Field specs are parsed before the wallet is opened, so bad syntax changes nothing.
  std::vector<FieldSpec> added, changed;
  for (const std::u16string& text : arguments.values(u"--add-field"))
    added.push_back(parse_field_spec(text));
  for (const std::u16string& text : arguments.values(u"--change-field"))
    changed.push_back(parse_field_spec(text));

  WalletDB& db = context.open_wallet();
  Ref<RecordType> type = editable_type(db, arguments.positionals().at(0));
  if (auto name = arguments.value(u"--rename")) type->set_name(*name);
  if (auto icon = arguments.value(u"--icon"))
    type->set_icon(static_cast<std::int32_t>(parse_number(u"--icon", *icon, 0, kLastIcon)));
  // Values follow their fields through every change below (the database carries them over).
  for (const std::u16string& name : arguments.values(u"--remove-field"))
    type->remove_field(find_field(*type, name));
  // Renames run after removals, so a removed field cannot be renamed. The later --change-field and
  // --move-field options use the new names; for example, --rename-field A=B can go with
  // --change-field B:number in one call.
  for (const std::u16string& text : arguments.values(u"--rename-field")) {
    const auto [from, to] = split_pair(u"--rename-field", text);
    type->rename_field(find_field(*type, from), to);
  }
  // Both kind and style are set, so a spec that leaves one out resets it: "PIN" alone makes the
  // field text with the normal style.
  for (const FieldSpec& parsed : changed) {
    const std::size_t field = find_field(*type, parsed.name);
    type->set_field_kind(field, parsed.kind);
    type->set_field_style(field, parsed.style);
  }
  for (const std::u16string& text : arguments.values(u"--move-field")) {
    const auto [name, position] = split_pair(u"--move-field", text);
    const std::size_t field = find_field(*type, name);
    // Positions run from 1 to the field count left after removals. Fields added by this call are
    // appended after the moves, so they cannot be moved in the same call.
    const std::uint32_t to = parse_number(u"--move-field", position, 1,
                                          static_cast<std::uint32_t>(type->fields().size()));
    // Turns the 1-based position into a 0-based index: position 1 moves the field to the front.
    type->move_field(field, to - 1);
  }
  for (const FieldSpec& field : added) type->append_field(field.name, field.kind, field.style);
  type->commit();
  db.save();
}

// editable_type refuses the unassigned type.
void run_type_rm(CommandContext& context, const ParsedArguments& arguments) {
  WalletDB& db = context.open_wallet();
  // Its records stay, without a type.
  editable_type(db, arguments.positionals().at(0))->remove();
  db.save();
}

}  // namespace tovr::cli
