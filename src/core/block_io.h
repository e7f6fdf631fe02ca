#pragma once
// The byte-stream interface every stage of the system moves bytes through.
#include <cstdint>

namespace tovr {

class BlockIO {
 public:
  virtual ~BlockIO() = default;
  /// Reads up to count bytes; returns how many, 0 at the end.
  virtual std::int32_t read(void* buffer, std::int32_t count) {
    (void)buffer, (void)count;
    return 0;
  }
  /// Writes all count bytes or throws.
  virtual void write(const void* buffer, std::int32_t count) { (void)buffer, (void)count; }
  /// Total size in bytes; -1 when unknown.
  virtual std::int64_t size() { return -1; }
};

}  // namespace tovr
