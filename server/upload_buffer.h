#pragma once
// The unfinished upload of one server sync. A small upload stays in memory; once it passes
// kUploadMemoryBytes it moves to an unnamed temporary file, so that large uploads, and many of
// them at once, hold disk space rather than memory. The file has no name and disappears when the
// buffer is cleared or the process ends.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "server/store.h"

namespace tovr::server {

/// Bytes of an upload kept in memory before it is spooled to a file.
inline constexpr std::size_t kUploadMemoryBytes = 64 * 1024;

class UploadBuffer : public CopySource {
 public:
  /// `spool_dir`: the folder of the temporary files (empty: $TMPDIR, else /tmp). `total` counts
  /// the bytes of every buffer that shares it (it must outlive them); this one adds its own.
  UploadBuffer(std::string spool_dir, std::atomic<std::size_t>& total);
  ~UploadBuffer() override;
  UploadBuffer(const UploadBuffer&) = delete;
  UploadBuffer& operator=(const UploadBuffer&) = delete;

  /// Adds bytes at the end, unless the buffers sharing `total` would then hold more than
  /// `limit`: then false, and nothing changed. Failure (the file cannot be made or written, e.g.
  /// a full disk): OSError; the buffer is then cleared.
  bool append(std::string_view bytes, std::size_t limit);
  /// Drops the bytes, their memory and the file.
  void clear();

  std::int64_t size() const override { return size_; }
  /// Failure: OSError.
  void read(std::int64_t offset, char* out, std::size_t length) const override;

  /// Memory the buffer holds (as allocated); 0 once spooled.
  std::size_t memory_bytes() const;
  bool spooled() const { return fd_ >= 0; }

 private:
  void spool();
  void write_all(std::string_view bytes);

  std::string spool_dir_;
  std::atomic<std::size_t>& total_;
  std::string memory_;
  int fd_ = -1;
  std::int64_t size_ = 0;
};

}  // namespace tovr::server
