#pragma once
// What the export and import commands tell the user, built the same way for every front end (the
// window shows it in a message box, the command-line tool prints it).
#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "exchange/wallet_import.h"
#include "wallet/wallet_db.h"

namespace tovr::exchange {

/// A text for the user and whether it is shown as an error (error icon, failing exit status) or as
/// information. Line breaks in the text are CR LF.
struct ExchangeReport {
  std::u16string text;
  bool is_error = false;
};

/// The report of an import that imported count records and, when error_text is set, stopped with
/// that error: 683 (records imported, no error), 684 (records imported, then an error) or 685 (no
/// record and no error), then, after an error, the separator (when there is a summary) and the
/// error text. It is information only when at least one record was imported without error.
ExchangeReport import_report(std::uint32_t count, const std::optional<std::u16string>& error_text);

/// The text of the error that stopped an import: for CWalletImportError its message, followed,
/// once a line was read, by CR LF and the line and column where reading stopped (680, or 681 when
/// no column was read); for tovr::Exception its full text; for a standard-library exception its
/// description. Any other exception is rethrown.
std::u16string import_error_text(const CWalletImport& importer, const std::exception_ptr& error);

struct ImportOutcome {
  ExchangeReport report;
  /// Records imported (they stay in the database also after an error).
  std::uint32_t count = 0;
};

/// The import command after the file was chosen: imports the file at path into db and reports.
/// Errors of the tovr::Exception tree and standard-library exceptions end up in the report.
ImportOutcome run_import(wallet::WalletDB& db, const std::u16string& path);

/// The export command after the file was chosen: exports db to path and reports 660 "Export
/// succeeded.", 658 "Can not export data." when the file cannot be created, or the text of the
/// error that stopped it (tovr::Exception: its full text; standard-library exception: its
/// description).
ExchangeReport run_export(wallet::WalletDB& db, const std::u16string& path);

}  // namespace tovr::exchange
