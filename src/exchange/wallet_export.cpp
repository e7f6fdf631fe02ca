#include "exchange/wallet_export.h"

#include <optional>
#include <vector>

#include "core/errors.h"
#include "core/file.h"
#include "core/text.h"
#include "exchange/csv_text.h"
#include "wallet/record.h"
#include "wallet/record_type.h"

namespace tovr::exchange {

namespace {

constexpr std::size_t kFlushSize = 64 * 1024;

// One record's line: name, type, icon, tags, notes, then name, kind, style and value of every
// field of its type; CR LF at the end.
std::u16string record_line(const wallet::Record& record) {
  std::u16string line;
  auto column = [&line](std::u16string_view text) {
    line += u',';
    csv::append_escaped(line, text);
  };
  wallet::Ref<wallet::RecordType> type = record.record_type();
  csv::append_escaped(line, record.name());
  column(type->display_name());
  column(to_decimal_signed(record.icon()));
  column(record.tags());
  column(record.notes());
  for (std::size_t i = 0; i < type->field_count(); ++i) {
    column(type->field_name(i));
    column(to_decimal(static_cast<std::uint32_t>(type->field_kind(i))));
    column(to_decimal(static_cast<std::uint32_t>(type->field_style(i))));
    column(record.value(i));
  }
  line += u"\r\n";
  return line;
}

}  // namespace

void CWalletExport::write_records(wallet::WalletDB& db, BlockIO& out) {
  std::string bytes;
  csv::append_utf16le(bytes, std::u16string_view(&csv::kByteOrderMark, 1));
  const std::vector<std::int32_t> ids = db.ids(wallet::kRecords);
  for (std::int32_t id : ids) {
    csv::append_utf16le(bytes, record_line(*db.get_record(id)));
    if (bytes.size() >= kFlushSize) {
      out.write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
      bytes.clear();
    }
  }
  out.write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
}

bool CWalletExport::export_records(wallet::WalletDB& db, const std::u16string& path) {
  // The secrets never go through a link someone placed, nor into another user's file.
  file::check_replaceable_file(path);
  const std::u16string folder = file::parent_folder(path);
  // A new file nobody else can have opened (made where nothing was, owner-only) takes the
  // target's name once it is complete: whatever path named before is replaced, never written to.
  std::u16string temp = folder + u"/.te";
  std::optional<file::File> out;
  try {
    out.emplace(file::create_temp_file(temp));
  } catch (const file::FileError&) {
    return false;
  }
  try {
    write_records(db, *out);
    // A write error some file systems (network, quota) report only now is still a failed export.
    out->flush_to_disk();
    out->close();
    file::replace_file(temp, path);
  } catch (...) {
    // What was written holds secrets in the clear and is incomplete anyway.
    out->close();
    file::delete_file(temp, true);
    throw;
  }
  file::flush_directory(folder);
  return true;
}

}  // namespace tovr::exchange
