/*
 * Tests MemData, a byte buffer with a read position. Owned storage grows in 2048-byte steps and
 * each read advances the position until it stops at the length. A buffer built over the caller's
 * bytes is borrowed and read-only until clear.
 */
#include "core/memdata.h"

#include <gtest/gtest.h>

#include "core/errors.h"

namespace tovr {
namespace {

TEST(MemData, GrowsIn2048ByteSteps) {
  MemData m;
  EXPECT_EQ(m.capacity(), 0);
  char byte = 'x';
  m.write(&byte, 1);
  // One byte rounds the capacity up to 2048; adding 2048 more gives 2049 bytes and 4096 capacity.
  EXPECT_EQ(m.capacity(), 2048);
  std::string more(2048, 'y');
  m.write(more.data(), 2048);
  EXPECT_EQ(m.capacity(), 4096);
  EXPECT_EQ(m.length(), 2049);
  EXPECT_EQ(m.view(), "x" + more);
}

TEST(MemData, ReadsToTheEndAndAgainAfterRewind) {
  MemData m;
  m.write("hello", 5);
  char buf[8];
  EXPECT_EQ(m.read(buf, 3), 3);
  EXPECT_EQ(m.read(buf, 8), 2);
  EXPECT_EQ(std::string(buf, 2), "lo");
  EXPECT_EQ(m.read(buf, 8), 0);
  m.set_position(0);
  // A zero-length read returns 0 without moving the position.
  EXPECT_EQ(m.read(buf, 0), 0);
  EXPECT_EQ(m.read(buf, 8), 5);
}

TEST(MemData, BorrowedBufferIsReadOnly) {
  const char text[] = "abc";
  MemData m(text, 3);
  EXPECT_TRUE(m.is_borrowed());
  try {
    m.write("z", 1);
    FAIL();
  } catch (const InternalError& e) {
    EXPECT_EQ(e.full_text(), u"MemData readonly");
  }
  char buf[3];
  EXPECT_EQ(m.read(buf, 3), 3);
  m.clear();
  // clear drops the borrowed pointer instead of keeping it, so the next write gets owned storage.
  EXPECT_EQ(m.data(), nullptr);
  EXPECT_EQ(m.capacity(), 0);
  m.write("ok", 2);  // owned again after clear
  EXPECT_EQ(m.view(), "ok");
}

TEST(MemData, ClearKeepsOwnedBuffer) {
  MemData m;
  m.write("abc", 3);
  m.clear();
  EXPECT_EQ(m.length(), 0);
  // clear on owned storage keeps the capacity for reuse.
  EXPECT_EQ(m.capacity(), 2048);
}

}  // namespace
}  // namespace tovr
