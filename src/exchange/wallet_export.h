#pragma once
// Export of every record to the wallet's Unicode CSV format (docs/csv-format.md).
//
// The exported file holds every secret of the wallet in the clear: it is created owner-only, and
// the front ends warn the user before they write one.
#include <string>

#include "core/block_io.h"
#include "wallet/wallet_db.h"

namespace tovr::exchange {

/// Writes the records of a database as Unicode CSV. Used on the database's thread.
class CWalletExport {
 public:
  /// Writes every record of db, in id-list order, into a new owner-only file created exclusively
  /// in path's folder, which then replaces path in one step (a file already there is never
  /// written to). A path that is a symbolic link, not a regular file, or another user's file is
  /// refused before anything is written (FileError, file::check_replaceable_file). False when the
  /// new file cannot be created. A failed write (a full disk) throws FileError after the
  /// incomplete file was removed, path untouched; errors reading the records pass on the same way.
  bool export_records(wallet::WalletDB& db, const std::u16string& path);

  /// Writes the whole file content (byte order mark, then one line per record) to out.
  void write_records(wallet::WalletDB& db, BlockIO& out);
};

}  // namespace tovr::exchange
