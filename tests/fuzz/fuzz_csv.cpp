// Arbitrary file bytes imported into a fresh in-memory wallet. Only the import's own refusals and
// the record type rules may stop it; whatever it imported is exported, imported into a second
// fresh wallet without error, and compared record by record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "core/memdata.h"
#include "exchange/exchange_report.h"
#include "exchange/wallet_export.h"
#include "exchange/wallet_import.h"
#include "wallet/object_line.h"
#include "wallet/record.h"
#include "wallet/record_type.h"
#include "wallet/wallet_db.h"

using namespace tovr;
using namespace tovr::wallet;
using tovr::exchange::CWalletExport;
using tovr::exchange::CWalletImport;
using tovr::exchange::CWalletImportError;

namespace {

// Aborts instead of returning, so the fuzzer records any broken rule as a crash.
void check(bool condition) {
  if (!condition) std::abort();
}

// Collects every change notice the wallet sends, so the test can check that the import sends
// exactly one.
class CountingMonitor : public WalletDBMonitor {
 public:
  std::vector<unsigned> notices;
  void on_db_changed(unsigned changes, WalletDB*) override { notices.push_back(changes); }
};

Ref<WalletDB> fresh_wallet() {
  auto db = make_ref<WalletDB>();
  db->create(u"", u"");
  return db;
}

// Compares every value slot up to kMaxFields, and compares types by display name and field layout
// rather than by id.
void check_same_record(const Record& a, const Record& b) {
  check(a.name() == b.name() && a.icon() == b.icon() && a.tags() == b.tags());
  check(a.notes() == b.notes());
  for (std::size_t i = 0; i < static_cast<std::size_t>(kMaxFields); ++i)
    check(a.value(i) == b.value(i));
  Ref<RecordType> ta = a.record_type(), tb = b.record_type();
  check(ta->display_name() == tb->display_name() && ta->field_count() == tb->field_count());
  for (std::size_t i = 0; i < ta->field_count(); ++i) {
    check(ta->field_name(i) == tb->field_name(i));
    check(ta->field_kind(i) == tb->field_kind(i) && ta->field_style(i) == tb->field_style(i));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Ref<WalletDB> db = fresh_wallet();
  // Records already in a new wallet; imported records come after them, which the count check and
  // the comparison index rely on.
  const std::size_t samples = db->record_count();
  CountingMonitor monitor;
  db->set_monitor(&monitor);

  CWalletImport importer;
  std::optional<std::u16string> error_text;
  try {
    importer.import_bytes(*db, bytes);
  } catch (const CWalletImportError& e) {
    // Only two refusals are allowed. 679 may occur only when the file starts with FE FF, and 682
    // occurs exactly when a line and a column were set.
    check(e.string_id() == 682 || e.string_id() == 679);
    if (e.string_id() == 679) check(size >= 2 && data[0] == 0xFE && data[1] == 0xFF);
    check((e.string_id() == 682) == (importer.line_number() != 0 && importer.column() != 0));
    error_text = exchange::import_error_text(importer, std::current_exception());
  } catch (const WalletError& e) {
    // Record type rule errors; any other exception escapes and counts as a crash.
    check(e.code() == u"TooManyFields" || e.code() == u"TypeNameExists");
    error_text = exchange::import_error_text(importer, std::current_exception());
  }
  // Success or failure, the import sends one kEverythingChanged notice and leaves the monitor
  // attached.
  check(monitor.notices == std::vector<unsigned>{kEverythingChanged} && db->monitor() == &monitor);
  check(db->record_count() == samples + importer.count());
  const exchange::ExchangeReport report = exchange::import_report(importer.count(), error_text);
  // The report is an error when the import failed or when it added no record.
  check(report.is_error == (error_text.has_value() || importer.count() == 0));

  // What was imported survives an export and an import into another wallet unchanged.
  MemData exported;
  // Exports all records of the first wallet, its starting records included.
  CWalletExport().write_records(*db, exported);
  Ref<WalletDB> copy = fresh_wallet();
  CWalletImport second;
  second.import_bytes(*copy, exported.view());  // any error here escapes: a crash
  // The second import must take every exported record without refusal.
  check(second.count() == db->record_count());
  for (std::size_t i = 0; i < db->record_count(); ++i)
    check_same_record(*db->record_at(i), *copy->record_at(samples + i));
  check(copy->type_count() == db->type_count());
  // Detached because the wallet holds a pointer to this local monitor.
  db->set_monitor(nullptr);
  return 0;
}
