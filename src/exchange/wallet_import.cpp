#include "exchange/wallet_import.h"

#include <map>
#include <optional>
#include <utility>

#include "core/file.h"
#include "core/text.h"
#include "exchange/csv_text.h"
#include "exchange/exchange_strings.h"
#include "wallet/record.h"
#include "wallet/record_type.h"

namespace tovr::exchange {

using wallet::FieldKind;
using wallet::FieldStyle;
using wallet::Record;
using wallet::RecordType;
using wallet::Ref;
using wallet::WalletDB;

CWalletImportError::CWalletImportError(std::uint32_t string_id, std::u16string argument)
    : string_id_(string_id), argument_(std::move(argument)) {}

void CWalletImportError::fill_code(std::u16string& code) const { code = to_decimal(string_id_); }

void CWalletImportError::fill_message(std::u16string& message) const {
  message = format_exchange_string(string_id_, {argument_});
}

// Finds a line's type by display name: the first type in id order whose display name equals the
// name exactly. The names are gathered once per import; types created by the import are added as
// they are made (after every other type, as in id order).
class CWalletImport::TypeFinder {
 public:
  explicit TypeFinder(WalletDB& db) {
    for (std::int32_t id : db.ids(wallet::kTypes))
      by_name_.emplace(db.get_type(id)->display_name(), id);
  }
  std::optional<std::int32_t> find(const std::u16string& name) const {
    auto it = by_name_.find(name);
    if (it == by_name_.end()) return std::nullopt;
    return it->second;
  }
  void add(const std::u16string& name, std::int32_t id) { by_name_.emplace(name, id); }

 private:
  std::map<std::u16string, std::int32_t> by_name_;
};

namespace {

constexpr std::u16string_view kUnassignedTypeName = u"Unassigned";

std::string read_whole_file(const std::u16string& path) {
  try {
    file::File in(path, file::File::Mode::kRead);
    std::string bytes;
    char buffer[65536];
    while (std::int32_t n = in.read(buffer, sizeof buffer))
      bytes.append(buffer, static_cast<std::size_t>(n));
    return bytes;
  } catch (const file::FileError&) {
    throw CWalletImportError(kCannotReadFile, path);
  }
}

// A type named after the line's type column, with the record's icon and the fields of the line's
// field groups (name, kind, style; the value is skipped), read from a copy of the line's reader.
Ref<RecordType> create_type(WalletDB& db, const std::u16string& name, std::int32_t icon,
                            csv::ColumnReader groups) {
  Ref<RecordType> type = db.new_type();
  type->set_name(name);
  type->set_icon(icon);
  for (;;) {
    std::u16string field = groups.take();
    if (field.empty()) break;
    auto kind = static_cast<std::uint32_t>(csv::parse_decimal(groups.take()));
    auto style = static_cast<std::uint32_t>(csv::parse_decimal(groups.take()));
    groups.skip();
    type->append_field(field, static_cast<FieldKind>(kind), static_cast<FieldStyle>(style));
  }
  type->commit();
  return type;
}

}  // namespace

void CWalletImport::import_records(WalletDB& db, const std::u16string& path) {
  count_ = column_ = line_length_ = line_number_ = 0;
  import_bytes(db, read_whole_file(path));
}

void CWalletImport::import_bytes(WalletDB& db, std::string_view bytes) {
  count_ = column_ = line_length_ = line_number_ = 0;
  std::u16string text = csv::decode_utf16le(bytes);

  wallet::WalletDBMonitor* monitor = db.set_monitor(nullptr);
  auto tell_monitor = [&] {
    try {
      if (monitor) monitor->on_db_changed(wallet::kEverythingChanged, &db);
    } catch (...) {
      db.set_monitor(monitor);
      throw;
    }
    db.set_monitor(monitor);
  };
  try {
    import_text(db, text);
  } catch (...) {
    tell_monitor();
    throw;
  }
  tell_monitor();
}

void CWalletImport::import_text(WalletDB& db, std::u16string_view text) {
  if (!text.empty() && text.front() == csv::kSwappedByteOrderMark)
    throw CWalletImportError(kBigEndianRefused);
  if (!text.empty() && text.front() == csv::kByteOrderMark) text.remove_prefix(1);

  TypeFinder types(db);
  csv::LineSplitter lines(text);
  while (std::optional<std::u16string_view> line = lines.next()) {
    ++line_number_;
    line_length_ = static_cast<std::uint32_t>(line->size());
    column_ = 0;
    if (!line->empty()) import_line(db, *line, types);
  }
}

void CWalletImport::import_line(WalletDB& db, std::u16string_view line, TypeFinder& types) {
  csv::ColumnReader columns(line);
  auto take = [&] {
    std::u16string column = columns.take();
    column_ = columns.position();
    return column;
  };
  auto skip = [&] {
    columns.skip();
    column_ = columns.position();
  };

  std::u16string name = take();
  if (name.empty()) throw CWalletImportError(kBlankField, u"Description");
  std::u16string type_name = take();
  if (type_name.empty()) throw CWalletImportError(kBlankField, u"Type");
  std::int32_t icon = csv::parse_decimal(take());  // a blank column reads as 0
  std::u16string tags = take();
  std::u16string notes = take();

  Ref<Record> record = db.new_record(-1);
  record->set_icon(icon);
  record->set_name(name);
  record->set_tags(tags);
  record->set_notes(notes);

  std::int32_t type_id;
  if (std::optional<std::int32_t> found = types.find(type_name)) {
    type_id = *found;
  } else if (type_name == kUnassignedTypeName) {
    type_id = -1;
  } else {
    type_id = create_type(db, type_name, record->icon(), columns)->id();
    types.add(type_name, type_id);
  }
  record->set_type(type_id);  // a record without an icon of its own takes the type's

  const std::size_t field_count = record->record_type()->field_count();
  for (std::size_t i = 0; i < field_count; ++i) {
    if (take().empty()) break;  // the field's name; the values are taken by position
    skip();                     // kind
    skip();                     // style
    record->set_value(i, take());
  }
  record->commit();
  ++count_;
}

}  // namespace tovr::exchange
