/*
 * Wraps POSIX descriptors in a File that owns one descriptor (-1 when nothing is open), and adds
 * the path-level operations around it, converting UTF-16 paths to the system's UTF-8 form for each
 * call. Each open call goes through retry_open, so descriptors are close-on-exec and an
 * interrupted open is retried. write_file_atomically chains the pieces in a fixed order:
 * create_temp_file makes an owner-only file beside the target, the bytes are written and forced to
 * the disk, replace_file moves the file over the target, and flush_directory makes the rename
 * itself durable. Failures become FileError carrying errno.
 */
#include "core/file.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "core/errors.h"
#include "core/text.h"

namespace tovr::file {

namespace {
std::string native(const std::u16string& path) { return to_system_utf8(path); }

// Adds O_CLOEXEC to every open so started programs do not inherit the descriptor, and repeats the
// call while a signal interrupts it (EINTR); any other failure answers -1 with errno set.
int retry_open(const std::string& path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}
}  // namespace

File::File(const std::u16string& path, Mode mode) {
  // Leaves fd_ at -1 without a system call; create_temp_file relies on this to get an empty File
  // whose descriptor it sets itself.
  if (path.empty()) return;
  switch (mode) {
    case Mode::kRead:
      fd_ = retry_open(native(path), O_RDONLY);
      break;
    case Mode::kWrite:
      fd_ = retry_open(native(path), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      break;
    case Mode::kCreateNew:
      // O_EXCL with O_CREAT refuses any existing name with EEXIST, a symbolic link included, so a
      // successful open means the file was just made.
      fd_ = retry_open(native(path), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
      break;
  }
  if (fd_ < 0) throw FileError(path, errno);
}

File::~File() { close(); }

File::File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

std::int32_t File::read(void* buffer, std::int32_t count) {
  if (fd_ < 0) throw FileError({}, EBADF);
  // A zero or negative count makes no system call; otherwise n never exceeds count, so the cast
  // back to int32 cannot overflow.
  if (count <= 0) return 0;
  ssize_t n;
  do {
    n = ::read(fd_, buffer, static_cast<size_t>(count));
  } while (n < 0 && errno == EINTR);
  if (n < 0) throw FileError({}, errno);
  return static_cast<std::int32_t>(n);
}

void File::write(const void* buffer, std::int32_t count) {
  if (fd_ < 0) throw FileError({}, EBADF);
  if (count <= 0) return;
  ssize_t n;
  do {
    n = ::write(fd_, buffer, static_cast<size_t>(count));
  } while (n < 0 && errno == EINTR);
  // A full disk names the step, whether the write failed outright or came up short.
  if (n < 0) throw FileError(errno == ENOSPC ? u"File::write()" : u"", errno);
  // A partial write is not continued: the bytes left over are treated as a full disk.
  if (n < count) throw FileError(u"File::write()", ENOSPC);
}

std::int64_t File::size() {
  if (fd_ < 0) throw FileError({}, EBADF);
  struct stat st;
  if (::fstat(fd_, &st) != 0) throw FileError({}, errno);
  return st.st_size;
}

void File::flush_to_disk() {
  if (fd_ < 0) throw FileError({}, EBADF);
  if (::fsync(fd_) != 0) throw FileError(u"File::flush_to_disk()", errno);
}

void File::restrict_to_owner() {
  if (fd_ < 0) throw FileError({}, EBADF);
  struct stat st;
  if (::fstat(fd_, &st) != 0) throw FileError(u"File::restrict_to_owner()", errno);
  if (!S_ISREG(st.st_mode)) return;
  if (::fchmod(fd_, S_IRUSR | S_IWUSR) != 0) throw FileError(u"File::restrict_to_owner()", errno);
}

bool File::is_regular() const {
  struct stat st;
  // Never throws: a closed descriptor and a failing fstat both answer false.
  return fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
}

void File::close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

bool file_exists(const std::u16string& path) {
  struct stat st;
  // stat follows symbolic links, so a link whose target is missing counts as absent.
  return !path.empty() && ::stat(native(path).c_str(), &st) == 0;
}

void delete_file(const std::u16string& path, bool ignore_failure) {
  if (::unlink(native(path).c_str()) != 0 && !ignore_failure) throw FileError(path, errno);
}

void rename_file(const std::u16string& from, const std::u16string& to) {
  const std::string f = native(from), t = native(to);
  // RENAME_NOREPLACE makes the existence check and the move one step; it fails with EEXIST when to
  // exists.
  if (::renameat2(AT_FDCWD, f.c_str(), AT_FDCWD, t.c_str(), RENAME_NOREPLACE) == 0) return;
  int error = errno;
  // Some file systems lack RENAME_NOREPLACE; a hard link refuses an existing target as well.
  if (error == EINVAL || error == ENOSYS || error == EOPNOTSUPP) {
    // link fails with EEXIST when to exists; once it succeeds both names reach the file, and
    // removing from completes the move.
    if (::link(f.c_str(), t.c_str()) == 0) {
      ::unlink(f.c_str());
      return;
    }
    error = errno;
  }
  throw FileError(u"renaming " + from + u" to " + to, error);
}

void replace_file(const std::u16string& from, const std::u16string& to) {
  if (::rename(native(from).c_str(), native(to).c_str()) != 0)
    throw FileError(u"renaming " + from + u" to " + to, errno);
}

void link_file(const std::u16string& from, const std::u16string& to) {
  if (::link(native(from).c_str(), native(to).c_str()) != 0)
    throw FileError(u"linking " + from + u" to " + to, errno);
}

File create_temp_file(std::u16string& path_prefix) {
  if (path_prefix.size() > 243) throw InternalError(u"create_temp_file: prefix too long");
  std::u16string folder, prefix;
  // The last backslash wins over any slash; with neither, the file goes into the current folder.
  // Example: "/tmp/wallet" gives folder "/tmp" and pattern "/tmp/walXXXXXX".
  std::size_t cut = path_prefix.rfind(u'\\');
  if (cut == std::u16string::npos) cut = path_prefix.rfind(u'/');
  if (cut == std::u16string::npos) {
    prefix = path_prefix;
  } else {
    folder = path_prefix.substr(0, cut);
    prefix = path_prefix.substr(cut + 1);
  }
  std::string pattern =
      native(folder.empty() ? u"." : folder) + "/" + native(prefix.substr(0, 3)) + "XXXXXX";
  // mkostemp creates the file itself (O_EXCL, 0600): the descriptor is the only way in.
  File created(u"", File::Mode::kRead);
  // mkostemp replaces the six X's inside pattern itself, which is why the finished name is read
  // back from pattern afterwards.
  created.fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (created.fd_ < 0) throw FileError(u"create_temp_file: " + path_prefix, errno);
  path_prefix = from_system_utf8(pattern);
  return created;
}

void check_replaceable_file(const std::u16string& path) {
  struct stat st {};
  // lstat reports a link itself rather than its target, so a link to a regular file is still
  // refused; a missing path passes.
  if (::lstat(native(path).c_str(), &st) != 0) {
    if (errno == ENOENT) return;
    throw FileError(path, errno);
  }
  if (S_ISLNK(st.st_mode))
    throw FileError(path, EPERM, u"A symbolic link is never written through");
  if (!S_ISREG(st.st_mode)) throw FileError(path, EPERM, u"Only a regular file can be replaced");
  if (st.st_uid != ::geteuid())
    throw FileError(path, EPERM, u"Another user's file is never replaced");
}

void create_directories(const std::u16string& path) {
  std::string p = native(path);
  // Makes each prefix that ends before a '/', then the whole path, ignoring EEXIST. Example:
  // "a/b/c" makes "a", "a/b" and "a/b/c". Starting at 1 skips the empty prefix of an absolute
  // path.
  for (std::size_t i = 1; i <= p.size(); ++i) {
    if (i < p.size() && p[i] != '/') continue;
    std::string part = p.substr(0, i);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) throw FileError(path, errno);
  }
}

void create_private_directory(const std::u16string& path) {
  create_directories(path);
  // A trailing "/" would make lstat follow a symbolic link.
  std::string folder = native(path);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) throw FileError(path, errno);
  // Refused unless all three hold: a directory, owned by the effective user, and with no group or
  // other write bit.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    throw FileError(path, EPERM);
}

void flush_directory(const std::u16string& path) {
  int fd = retry_open(native(path), O_RDONLY | O_DIRECTORY);
  if (fd < 0) throw FileError(path, errno);
  int rc = ::fsync(fd);
  // errno is saved before close, which could overwrite it.
  int error = errno;
  ::close(fd);
  if (rc != 0) throw FileError(path, error);
}

std::u16string parent_folder(const std::u16string& path) {
  // Examples: "a/b" gives "a", "/x" gives "/", and "x" gives ".".
  std::size_t cut = path.rfind(u'/');
  if (cut == std::u16string::npos) return u".";
  if (cut == 0) return u"/";
  return path.substr(0, cut);
}

void write_file_atomically(const std::u16string& path, std::string_view bytes) {
  const std::u16string folder = parent_folder(path);
  // The temporary file sits in the target's own folder, so the final rename stays within one file
  // system.
  std::u16string temp = folder + u"/.tw";
  File out = create_temp_file(temp);
  try {
    for (std::size_t done = 0; done < bytes.size();) {
      // Writes in pieces of at most 1 MiB because File::write takes an int32 count; each piece is
      // either written completely or throws.
      auto n = static_cast<std::int32_t>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
      out.write(bytes.data() + done, n);
      done += static_cast<std::size_t>(n);
    }
    // The bytes reach the disk before the rename, so after a crash path never names a file with
    // incomplete content.
    out.flush_to_disk();
    out.close();
    replace_file(temp, path);
  } catch (...) {
    // Also runs when replace_file fails; failures of the removal are ignored so that the original
    // error is the one rethrown.
    delete_file(temp, true);
    throw;
  }
  // Outside the try: the rename has already happened, so a failure here leaves the new content in
  // place and only reports that the rename may not be durable yet.
  flush_directory(folder);
}

}  // namespace tovr::file
