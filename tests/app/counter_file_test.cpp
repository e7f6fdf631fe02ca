/*
 * Checks that reading the counter file gives the value under the counter key of the [Wallet]
 * section, or -1 for anything it cannot read. It also checks that writing replaces the whole file
 * with an owner-only copy and throws FileError when the folder is missing.
 */
#include "app/counter_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "core/errors.h"
#include "support/temp_dir.h"
#include "user_folders.h"

namespace tovr::app {
namespace {

using tovr::test::TempDir;

TEST(CounterFile, Reading) {
  struct Case {
    const char* content;  // nullptr: no file
    std::int32_t expected;
  };
  // The section name ignores case and surrounding spaces, and the key ignores surrounding spaces.
  // Only the first matching key counts, and a key placed before the section does not count. A
  // value must be a whole 32-bit integer with an optional sign, so 99999999999 gives -1.
  const Case cases[] = {
      {nullptr, -1},
      {"", -1},
      {"[Wallet]\r\n*****=7\r\n", 7},
      {"[Wallet]\n*****=5", 5},
      {"  [wallet]  \n  *****  =  -3  \n", -3},
      {"[Wallet]\n*****=+4\n", 4},
      {"[Other]\n*****=4\n", -1},
      {"*****=4\n[Wallet]\n", -1},
      {"[Wallet]\nother=1\n*****=12\n[Next]\n*****=4\n", 12},
      {"[Wallet]\n****=4\n", -1},
      {"[Wallet]\n*****=x\n", -1},
      {"[Wallet]\n*****=3 attempts\n", -1},
      {"[Wallet]\n*****=\n", -1},
      {"[Wallet]\n*****=99999999999\n", -1},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const std::string path = dir.file("wallet.ini");
    // Removing the file first lets the nullptr case see no file, whatever the case before it
    // wrote.
    std::remove(path.c_str());
    if (c.content) tovr::test::write_file(path, c.content);
    EXPECT_EQ(read_counter_file(dir.file16("wallet.ini")), c.expected)
        << (c.content ? c.content : "(no file)");
  }
}

TEST(CounterFile, WritingReplacesTheFileOwnerOnly) {
  TempDir dir;
  tovr::test::write_file(dir.file("wallet.ini"), "[Wallet]\n*****=15\n[Junk]\nx=y\n");
  write_counter_file(dir.file16("wallet.ini"), -2);
  EXPECT_EQ(tovr::test::read_file(dir.file("wallet.ini")), "[Wallet]\n*****=-2\n");
  EXPECT_EQ(test::mode_of(dir.file("wallet.ini")), 0600);
  EXPECT_EQ(read_counter_file(dir.file16("wallet.ini")), -2);
  // Nothing but the file itself is left behind.
  int entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1);

  EXPECT_THROW(write_counter_file(dir.file16("missing/wallet.ini"), 1), file::FileError);
}

}  // namespace
}  // namespace tovr::app
