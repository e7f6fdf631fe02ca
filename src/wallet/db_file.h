#pragma once
// The database file on disk: the database stream of a store, written through a new copy and an
// old copy so that a complete stream always exists at the path or, after an interrupted save, in
// one of the copies, from which opening restores it (docs/wallet-format.md).
#include <optional>
#include <string>

#include "wallet/crypto.h"
#include "wallet/store.h"

namespace tovr::wallet {

/// The file-system steps of a save. The default forwards to core/file.h; tests override a step
/// to make it fail. Each step throws FileError on failure.
class SaveSteps {
 public:
  virtual ~SaveSteps() = default;
  virtual void delete_file(const std::u16string& path, bool ignore_failure);
  /// Gives path a second name (a hard link).
  virtual void link_file(const std::u16string& from, const std::u16string& to);
  /// Moves a file; the target must not exist.
  virtual void rename_file(const std::u16string& from, const std::u16string& to);
  /// Moves a file onto the target in one step, replacing it.
  virtual void replace_file(const std::u16string& from, const std::u16string& to);
  virtual void flush_directory(const std::u16string& folder);
};

/// Writes store to path under key; with previous_key, the file carries that key too, inside its
/// encrypted text (db_stream.h). The stream goes to the new copy (path + "_"), made afresh: a
/// leftover one is removed first and the file is created where nothing is (never through a
/// symbolic link), owner-only, and forced to the disk. When path exists, the previous file is
/// kept as the old copy (path + "__", a second name) while the new copy replaces path; the folder
/// is flushed and the old copy deleted. On a file system without hard links the new copy replaces
/// path without an old copy. path is never moved away: at every moment it holds the previous or
/// the new stream (or, where the file system replaces a name in two steps, the new copy holds the
/// new one and opening restores it). Errors: FileError (detail: the new copy's path,
/// "File::write()" on a full disk, "renaming A to B", "linking A to B", or the old copy's path
/// when it cannot be deleted after the swap); errors of write_database_stream. After a failure
/// before the swap, path is untouched.
void save_file(const std::u16string& path, const Key& key, const DatabaseStore& store,
               const Key* previous_key = nullptr);
void save_file(const std::u16string& path, const Key& key, const DatabaseStore& store,
               SaveSteps& steps, const Key* previous_key = nullptr);

/// Reads path under key into an empty store (and the previous key it carries into previous_key,
/// when given). When path is missing but an interrupted save left copies beside it, the newest
/// copy that opens under key (the higher version; the new copy when they are equal) is moved to
/// path and read; the other copy stays, and nothing that opens is deleted. Errors: no file and no
/// copy: FileError with the path; copies of which none opens: the error of one ("InvalidKey" when
/// one refused the key, so a wrong password counts as one); a failed restore: FileError "renaming
/// A to B"; otherwise the errors of read_database_stream.
void load_file(const std::u16string& path, const Key& key, DatabaseStore& store,
               std::optional<Key>* previous_key = nullptr);

/// True when there is a wallet to open at path: the file itself, or a copy an interrupted save
/// left beside it (load_file restores it).
bool database_file_present(const std::u16string& path);

}  // namespace tovr::wallet
