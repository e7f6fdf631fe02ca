#pragma once
// Files and the few file-system operations the wallet needs. Paths are UTF-16 texts; "/" is the
// separator. New files are owner-only (0600); other processes may read a file while it is written.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/block_io.h"

namespace tovr::file {

class File : public BlockIO {
 public:
  enum class Mode {
    kRead,       ///< the file must exist
    kWrite,      ///< the file is created or truncated
    kCreateNew,  ///< the file is created and must not exist yet, not even as a symbolic link
  };

  /// An empty path opens nothing: every read or write then fails with FileError.
  /// Failure: FileError(path, errno); kCreateNew finds something at path: EEXIST.
  File(const std::u16string& path, Mode mode);
  ~File() override;
  File(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  /// One read of up to count bytes; 0 at the end. Failure: FileError("", errno).
  std::int32_t read(void* buffer, std::int32_t count) override;
  /// One write. Failure: FileError("", errno); a full disk (ENOSPC, or a short write):
  /// FileError("File::write()", ENOSPC).
  void write(const void* buffer, std::int32_t count) override;
  std::int64_t size() override;
  /// Forces the written bytes to the disk (fsync). Failure: FileError("File::flush_to_disk()").
  void flush_to_disk();
  /// Makes an open regular file readable and writable by its owner only (0600): an existing file
  /// opened for writing keeps its mode otherwise. A device or pipe is left as it is. Failure:
  /// FileError("File::restrict_to_owner()", errno), for example on a file system without
  /// per-file modes.
  void restrict_to_owner();
  /// True while open on a regular file (not a device, pipe or socket).
  bool is_regular() const;
  /// Harmless when already closed.
  void close();
  bool is_open() const { return fd_ >= 0; }

 private:
  friend File create_temp_file(std::u16string& path_prefix);
  int fd_ = -1;
};

/// True when the path names an existing file or folder.
bool file_exists(const std::u16string& path);
/// Failure: FileError(path, errno) unless ignore_failure.
void delete_file(const std::u16string& path, bool ignore_failure = false);
/// Moves a file; the target must not exist. Failure: FileError("renaming FROM to TO", errno).
void rename_file(const std::u16string& from, const std::u16string& to);
/// Moves a file onto to, replacing a file already there in one step: to names the old or the new
/// file at every moment, never neither. Failure: FileError("renaming FROM to TO", errno).
void replace_file(const std::u16string& from, const std::u16string& to);
/// Gives an existing file a second name (a hard link); the target must not exist. Failure:
/// FileError("linking FROM to TO", errno); EPERM, EOPNOTSUPP or ENOSYS when the file system
/// has no hard links.
void link_file(const std::u16string& from, const std::u16string& to);
/// Writes bytes to path through an owner-only temporary file in the same folder, forced to the
/// disk and then moved over path, so path holds either the old or the complete new content at
/// every moment. The folder must exist. Failure: FileError; the temporary file is removed.
void write_file_atomically(const std::u16string& path, std::string_view bytes);
/// Creates a new, empty, unique, owner-only file and answers it open for writing (a name nobody
/// else could have prepared: the file is made where nothing was). The argument is a folder, a
/// separator and a name prefix (of which the first three characters are used); on return it holds
/// the created file's name. More than 243 characters: InternalError "create_temp_file: prefix too
/// long"; failure: FileError("create_temp_file: " + argument, errno).
File create_temp_file(std::u16string& path_prefix);
/// Refuses a path that a file of secrets must not replace: something that is a symbolic link, is
/// not a regular file, or belongs to another user. FileError(path, EPERM) whose message says
/// which; nothing at path, or the user's own regular file, passes.
void check_replaceable_file(const std::u16string& path);
/// Creates a folder and its parents (0700) when missing. Failure: FileError(path, errno).
void create_directories(const std::u16string& path);
/// Creates a folder and its parents (0700) when missing, then makes sure the folder itself is
/// one only this user can change: a real folder (not a symbolic link), owned by the effective
/// user, writable by nobody else. Anything else: FileError(path, EPERM), the folder left as it is
/// (another user's folder is never taken over).
void create_private_directory(const std::u16string& path);
/// Flushes a folder's entries (after renames) to the disk. Failure: FileError(path, errno).
void flush_directory(const std::u16string& path);
/// The folder part of a path ("." when it has none).
std::u16string parent_folder(const std::u16string& path);

}  // namespace tovr::file
