#pragma once
// An exclusive advisory lock on a file, for "only one process at a time" rules. The lock belongs
// to the open file, so it also excludes a second FileLock on the same path inside one process,
// it is released when the process ends however it ends, and it is not passed to programs this
// process starts.
#include <string>

namespace tovr::file {

class FileLock {
 public:
  FileLock() = default;
  /// Releases the lock when held.
  ~FileLock();
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  /// Opens path (created owner-only and empty when missing) and takes the lock without waiting.
  /// True when taken; false when another holder has it, and then this object holds nothing.
  /// Failure to open or lock for any other reason: FileError(path, errno). Called while this
  /// object holds a lock: InternalError.
  bool try_lock(const std::u16string& path);
  /// Releases the lock; the file stays (removing it would let two holders lock two different
  /// files of the same name). Harmless when nothing is held.
  void unlock();
  bool is_locked() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace tovr::file
