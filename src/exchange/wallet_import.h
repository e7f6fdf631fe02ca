#pragma once
// Import of records from the wallet's Unicode CSV files (docs/csv-format.md): one record per line,
// its type found by name or created from the line's field groups.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/errors.h"
#include "wallet/wallet_db.h"

namespace tovr::exchange {

/// An import refused by the exchange's own rules, identified by its string id (exchange_strings.h)
/// and an optional text argument: 679 (big-endian file), 682 (a blank name or type column, with
/// the column's name) or 686 (unreadable file, with its path). The code is the id in decimal; the
/// message is the id's text with the argument formatted in.
class CWalletImportError : public Exception {
 public:
  explicit CWalletImportError(std::uint32_t string_id, std::u16string argument = {});
  std::u16string_view class_name() const override { return u"CWalletImportError"; }

  std::uint32_t string_id() const { return string_id_; }
  const std::u16string& argument() const { return argument_; }

 protected:
  void fill_code(std::u16string& code) const override;
  void fill_message(std::u16string& message) const override;

 private:
  std::uint32_t string_id_;
  std::u16string argument_;
};

/// Reads a Unicode CSV file into a database, line by line. Every record (and every type a line
/// needs) is committed as soon as its line is read, so an error leaves the records before it in
/// the database. After an import, the counters tell how far it got. Used on the database's thread.
class CWalletImport {
 public:
  /// Reads the whole file at path and imports it (see import_bytes). Throws CWalletImportError 686
  /// with the path when the file cannot be opened or read; nothing is changed then.
  void import_records(wallet::WalletDB& db, const std::u16string& path);

  /// Imports the bytes of a file. The database's monitor is detached for the whole import and
  /// afterwards, also after an error, told once with what = 2, then attached again.
  /// Throws CWalletImportError 679 for a big-endian file and 682 for a line whose name or type
  /// column is blank; WalletError "TooManyFields" or "TypeNameExists" when a type the file needs
  /// cannot be created; anything the database throws.
  void import_bytes(wallet::WalletDB& db, std::string_view bytes);

  /// Records imported.
  std::uint32_t count() const { return count_; }
  /// Where the last column read starts in its line (1-based); 0 before the line's first column.
  std::uint32_t column() const { return column_; }
  /// Length of the current line, in UTF-16 units, without its line end.
  std::uint32_t line_length() const { return line_length_; }
  /// The current line (1-based, empty lines counted); 0 before the first line.
  std::uint32_t line_number() const { return line_number_; }

 private:
  class TypeFinder;

  void import_text(wallet::WalletDB& db, std::u16string_view text);
  void import_line(wallet::WalletDB& db, std::u16string_view line, TypeFinder& types);

  std::uint32_t count_ = 0;
  std::uint32_t column_ = 0;
  std::uint32_t line_length_ = 0;
  std::uint32_t line_number_ = 0;
};

}  // namespace tovr::exchange
