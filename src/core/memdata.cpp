/*
 * Keeps bytes in one malloc-managed block that write appends to and read consumes from a cursor,
 * or points at a caller's bytes without owning them. capacity_ doubles as the ownership flag: -1
 * means borrowed, so every path that frees or grows memory checks it first.
 */
#include "core/memdata.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "core/errors.h"

namespace tovr {

namespace {
constexpr std::int64_t kGrowthStep = 2048;
}

MemData::~MemData() {
  // A borrowed buffer (capacity -1) belongs to its owner and is left alone.
  if (capacity_ >= 0) std::free(data_);
}

void MemData::attach(const void* buffer, std::int32_t length) {
  if (capacity_ >= 0) std::free(data_);
  data_ = static_cast<unsigned char*>(const_cast<void*>(buffer));
  capacity_ = -1;
  position_ = 0;
  length_ = buffer ? length : 0;
}

void MemData::clear() {
  if (capacity_ == -1) {
    data_ = nullptr;
    capacity_ = 0;
  }
  position_ = 0;
  length_ = 0;
}

std::int32_t MemData::read(void* buffer, std::int32_t count) {
  if (count <= 0 || position_ >= length_) return 0;
  std::int32_t n = std::min(count, length_ - position_);
  std::memcpy(buffer, data_ + position_, static_cast<std::size_t>(n));
  position_ += n;
  return n;
}

void MemData::write(const void* buffer, std::int32_t count) {
  if (capacity_ == -1) throw InternalError(u"MemData readonly");
  if (count <= 0) return;
  // Computed in 64 bits so length plus count cannot overflow before the limit check; for example
  // length 3000 and count 100 round up to 4096.
  std::int64_t needed =
      (std::int64_t(length_) + count + kGrowthStep - 1) / kGrowthStep * kGrowthStep;
  if (needed > capacity_) {
    if (needed > std::numeric_limits<std::int32_t>::max()) throw OutOfMemory();
    void* grown = std::realloc(data_, static_cast<std::size_t>(needed));
    if (!grown) throw OutOfMemory();
    data_ = static_cast<unsigned char*>(grown);
    capacity_ = static_cast<std::int32_t>(needed);
  }
  std::memcpy(data_ + length_, buffer, static_cast<std::size_t>(count));
  length_ += count;
}

}  // namespace tovr
