#pragma once
// A growable memory buffer, or a borrowed read-only view of someone else's bytes.
#include <cstdint>
#include <string_view>

#include "core/block_io.h"

namespace tovr {

class MemData : public BlockIO {
 public:
  /// Empty and owned.
  MemData() = default;
  /// Borrows buffer (no copy): read-only, never freed by this object.
  MemData(const void* buffer, std::int32_t length) { attach(buffer, length); }
  ~MemData() override;
  MemData(const MemData&) = delete;
  MemData& operator=(const MemData&) = delete;

  /// Frees an owned buffer, then borrows the given one.
  void attach(const void* buffer, std::int32_t length);
  /// Forgets a borrowed buffer; an owned one stays allocated for reuse. Position and length 0.
  void clear();
  void set_position(std::int32_t position) { position_ = position; }

  std::int32_t read(void* buffer, std::int32_t count) override;
  /// Appends; owned buffers grow to the needed size rounded up to 2048 bytes.
  /// Throws InternalError "MemData readonly" on a borrowed buffer, OutOfMemory on failure.
  void write(const void* buffer, std::int32_t count) override;
  virtual std::int32_t length() const { return length_; }

  const unsigned char* data() const { return data_; }
  std::int32_t capacity() const { return capacity_; }
  std::int32_t position() const { return position_; }
  bool is_borrowed() const { return capacity_ == -1; }
  std::string_view view() const {
    return {reinterpret_cast<const char*>(data_), static_cast<std::size_t>(length_)};
  }

 private:
  unsigned char* data_ = nullptr;
  std::int32_t capacity_ = 0;  // -1 marks a borrowed, read-only buffer
  std::int32_t position_ = 0;
  std::int32_t length_ = 0;
};

}  // namespace tovr
