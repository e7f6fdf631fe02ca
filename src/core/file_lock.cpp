#include "core/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "core/errors.h"
#include "core/text.h"

namespace tovr::file {

FileLock::~FileLock() { unlock(); }

FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    unlock();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

bool FileLock::try_lock(const std::u16string& path) {
  if (fd_ >= 0) throw InternalError(u"FileLock::try_lock: a lock is already held");
  const std::string native = to_system_utf8(path);
  int fd;
  do {
    fd = ::open(native.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw FileError(path, errno);

  // flock rather than fcntl: an fcntl lock belongs to the process and is dropped when any of its
  // descriptors of the file is closed; a flock lock belongs to this descriptor alone.
  int result;
  do {
    result = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result == 0) {
    fd_ = fd;
    return true;
  }
  const int error = errno;
  ::close(fd);
  if (error == EWOULDBLOCK) return false;
  throw FileError(path, error);
}

void FileLock::unlock() {
  if (fd_ >= 0) {
    ::close(fd_);  // closing the only descriptor releases the lock
    fd_ = -1;
  }
}

}  // namespace tovr::file
