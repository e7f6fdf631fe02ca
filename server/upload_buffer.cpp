/*
 * Holds one upload's bytes, first in a string and, past kUploadMemoryBytes, in an unnamed
 * temporary file. append reserves its bytes in the shared atomic total before storing them, which
 * keeps all buffers sharing that total under the caller's limit; clear gives this buffer's share
 * back. The first append that no longer fits in memory calls spool, which copies the string into
 * the file and frees it. After that, appends write to the file and reads use pread at an offset.
 */
#include "server/upload_buffer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "core/errors.h"
#include "core/text.h"

namespace tovr::server {

namespace {

// An empty folder falls back to $TMPDIR when it is set and non-empty, else to /tmp.
std::string folder_or_default(std::string folder) {
  if (!folder.empty()) return folder;
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp ? std::string(tmp) : std::string("/tmp");
}

/// An unnamed owner-only file in `folder`: O_TMPFILE where the file system has it, else a named
/// one removed at once.
int open_unnamed(const std::string& folder) {
  // O_TMPFILE on a directory makes a file with no name. Only these errno values, meaning the
  // feature is missing, lead to the fallback; any other error returns -1.
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  std::vector<char> name(folder.begin(), folder.end());
  for (char c : std::string_view("/tovrin-upload-XXXXXX")) name.push_back(c);
  name.push_back('\0');
  // mkostemp fills in the XXXXXX and opens the file exclusively; unlinking it at once leaves the
  // open descriptor as the only reference.
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(name.data());
  return fd;
}

}  // namespace

UploadBuffer::UploadBuffer(std::string spool_dir, std::atomic<std::size_t>& total)
    : spool_dir_(std::move(spool_dir)), total_(total) {}

UploadBuffer::~UploadBuffer() { clear(); }

void UploadBuffer::clear() {
  // Returns this buffer's bytes to the shared total. Swapping with an empty string frees the
  // capacity, which clearing the string alone would keep.
  total_ -= static_cast<std::size_t>(size_);
  std::string().swap(memory_);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  size_ = 0;
}

std::size_t UploadBuffer::memory_bytes() const {
  // An empty std::string has a built-in capacity without any allocation; only capacity beyond that
  // counts as held memory.
  return memory_.capacity() > std::string().capacity() ? memory_.capacity() : 0;
}

bool UploadBuffer::append(std::string_view bytes, std::size_t limit) {
  // Counted before it is added, so that uploads running at once cannot pass the limit together.
  if (total_.fetch_add(bytes.size()) + bytes.size() > limit) {
    total_ -= bytes.size();
    return false;
  }
  if (fd_ < 0 && memory_.size() + bytes.size() <= kUploadMemoryBytes) {
    // Grown by hand: std::string's own growth could double past the limit.
    std::size_t needed = memory_.size() + bytes.size();
    if (needed > memory_.capacity()) {
      std::string grown;
      // Capacity doubles, capped at kUploadMemoryBytes. With capacity 20000 and 30000 needed,
      // 40000 is reserved; with 40000 and 50000 needed, 65536.
      grown.reserve(std::min(kUploadMemoryBytes, std::max(needed, 2 * memory_.capacity())));
      grown.append(memory_);
      memory_.swap(grown);
    }
    memory_.append(bytes);
    size_ += static_cast<std::int64_t>(bytes.size());
    return true;
  }
  try {
    if (fd_ < 0) spool();
    write_all(bytes);
  } catch (...) {
    // The bytes counted above are returned and the whole buffer is dropped, so a partly written
    // upload is not kept.
    total_ -= bytes.size();
    clear();
    throw;
  }
  size_ += static_cast<std::int64_t>(bytes.size());
  return true;
}

void UploadBuffer::spool() {
  const std::string folder = folder_or_default(spool_dir_);
  fd_ = open_unnamed(folder);
  if (fd_ < 0) throw OSError(u"cannot make a temporary file in " + from_system_utf8(folder));
  // The bytes held so far go into the file first, so file offsets equal upload offsets.
  write_all(memory_);
  std::string().swap(memory_);
}

void UploadBuffer::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte write is reported as ENOSPC; a negative result passes 0 to OSError.
    if (n <= 0) throw OSError(u"writing an upload to its temporary file", n < 0 ? 0 : ENOSPC);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// offset + length must lie within size(); the memory path copies directly. pread leaves the file
// position at the end, where write_all appends.
void UploadBuffer::read(std::int64_t offset, char* out, std::size_t length) const {
  if (fd_ < 0) {
    std::copy_n(memory_.data() + offset, length, out);
    return;
  }
  while (length > 0) {
    ssize_t n = ::pread(fd_, out, length, offset);
    if (n < 0 && errno == EINTR) continue;
    // Reading zero bytes means the file ended early, which is reported as EIO.
    if (n <= 0) throw OSError(u"reading an upload from its temporary file", n < 0 ? 0 : EIO);
    out += n;
    offset += n;
    length -= static_cast<std::size_t>(n);
  }
}

}  // namespace tovr::server
