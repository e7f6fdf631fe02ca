/*
 * Turns the outcome of an import or export into an ExchangeReport. run_import catches the
 * importer's errors, converts them through import_error_text, and passes the importer's count and
 * that text to import_report. run_export maps the export's boolean result or its exception
 * straight to a report.
 */
#include "exchange/exchange_report.h"

#include "core/errors.h"
#include "core/text.h"
#include "exchange/exchange_strings.h"
#include "exchange/wallet_export.h"

namespace tovr::exchange {

ExchangeReport import_report(std::uint32_t count, const std::optional<std::u16string>& error_text) {
  ExchangeReport report;
  const std::u16string number = to_decimal(count);
  // Example: count 3 with error "X" gives "Error occurred after importing 3 record(s).", the
  // separator, then "X". With no records but an error there is no summary, only the error text.
  if (count > 0)
    report.text =
        format_exchange_string(error_text ? kErrorAfterImporting : kRecordsImported, {number});
  else if (!error_text)
    report.text = exchange_string(kNoRecordFound);
  if (error_text) {
    if (!report.text.empty()) report.text += kReportSeparator;
    report.text += *error_text;
  }
  // An import of zero records counts as an error even when nothing was thrown.
  report.is_error = error_text.has_value() || count == 0;
  return report;
}

std::u16string import_error_text(const CWalletImport& importer, const std::exception_ptr& error) {
  try {
    // Rethrowing lets the catch clauses below pick the text by the exception's type.
    std::rethrow_exception(error);
  } catch (const CWalletImportError& e) {
    std::u16string text = e.message();
    // A line number of 0 means the error came before any line was read, as when the file itself
    // could not be read.
    if (importer.line_number() != 0) {
      const std::u16string line = to_decimal(importer.line_number());
      text += u"\r\n";
      text += importer.column() != 0
                  ? format_exchange_string(kLineAndColumn, {line, to_decimal(importer.column())})
                  : format_exchange_string(kLineOnly, {line});
    }
    return text;
  } catch (const Exception& e) {
    return e.full_text();
  } catch (const std::exception& e) {
    return StdError(e).message();
  }
}

ImportOutcome run_import(wallet::WalletDB& db, const std::u16string& path) {
  CWalletImport importer;
  std::optional<std::u16string> error_text;
  try {
    importer.import_records(db, path);
  } catch (const Exception&) {
    error_text = import_error_text(importer, std::current_exception());
  } catch (const std::exception&) {
    error_text = import_error_text(importer, std::current_exception());
  }
  // The count is read after the catch, so records committed before an error are still counted and
  // reported.
  return {import_report(importer.count(), error_text), importer.count()};
}

ExchangeReport run_export(wallet::WalletDB& db, const std::u16string& path) {
  try {
    if (CWalletExport().export_records(db, path))
      return {std::u16string(exchange_string(kExportSucceeded)), false};
    return {std::u16string(exchange_string(kExportFailed)), true};
  } catch (const Exception& e) {
    return {e.full_text(), true};
  } catch (const std::exception& e) {
    return {StdError(e).message(), true};
  }
}

}  // namespace tovr::exchange
