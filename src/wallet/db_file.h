#pragma once
// The database file on disk: the database stream of a store, written through a new copy and an
// old copy so that a complete stream always exists at the path (docs/wallet-format.md).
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

/// Writes store to path under key. The stream goes to the new copy (path + "_"), which is forced
/// to the disk; then, when path exists, the previous file is kept as the old copy (path + "__")
/// while the new copy replaces path, the folder is flushed and the old copy deleted. At every
/// moment path holds a complete stream (the previous or the new one). Files are owner-only.
/// Errors: FileError (detail: the new copy's path, "File::write()" on a full disk, "renaming A
/// to B", "linking A to B", or the old copy's path when it cannot be deleted after the swap);
/// errors of write_database_stream. After a failure before the swap, path is untouched.
void save_file(const std::u16string& path, const Key& key, const DatabaseStore& store);
void save_file(const std::u16string& path, const Key& key, const DatabaseStore& store,
               SaveSteps& steps);

/// Reads path under key into an empty store. A missing file throws FileError with the path;
/// otherwise the errors of read_database_stream.
void load_file(const std::u16string& path, const Key& key, DatabaseStore& store);

}  // namespace tovr::wallet
