/*
 * Tests WalletLock's exclusion between processes and within one process. A forked child takes the
 * lock on a folder and reports back through a pipe and its exit code: 0 for taken, 1 with the
 * error's class, code and text, 2 if writing the report failed. The UserFolders fixture points the
 * user folders into a temporary directory for the test. The tests check that a held lock refuses
 * others without changing the folder's files, that leaving scope releases it, that the lock file
 * has mode 0600, that separate folders do not exclude each other and that a missing folder is a
 * FileError.
 */
#include "app/wallet_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "core/text.h"
#include "user_folders.h"

namespace tovr::app {
namespace {

using WalletLockTest = test::UserFolders;

struct ChildAnswer {
  // Stays -1 when the pipe fails or the child does not exit normally.
  int exit_code = -1;
  std::string text;  // "class/code/full text" of the error the child got, empty when none
};

// A second process tries to take the lock on the folder and reports what happened.
ChildAnswer lock_in_second_process(const DataFolder& folder) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  pid_t pid = ::fork();
  // Child: the lock exists only inside the try and is released before the report is written.
  if (pid == 0) {
    ::close(fds[0]);
    int code = 0;
    std::string text;
    try {
      WalletLock lock(folder);
    } catch (const Exception& e) {
      code = 1;
      text = to_system_utf8(e.class_name()) + "/" + to_system_utf8(e.code()) + "/" +
             e.full_text_utf8();
    }
    // _exit ends the child without running the parent's exit handlers or static destructors.
    if (!text.empty() && ::write(fds[1], text.data(), text.size()) < 0) code = 2;
    ::_exit(code);
  }
  ::close(fds[1]);
  // The parent has closed its write end, so the read loop below sees end-of-file once the child
  // exits.
  ChildAnswer answer;
  char buffer[512];
  ssize_t n;
  while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) answer.text.append(buffer, n);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  answer.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return answer;
}

// Each entry is recorded as name and size, so a file added, removed or resized changes the set.
std::set<std::string> listing(const std::u16string& folder) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(to_system_utf8(folder)))
    names.insert(e.path().filename().string() + ":" + std::to_string(e.file_size()));
  return names;
}

TEST_F(WalletLockTest, ASecondWriterIsRefusedAndChangesNothing) {
  DataFolder folder = locate_data_folder(from_system_utf8(root().file("wallet")));
  tovr::test::write_file(to_system_utf8(folder.wallet_file()), "database bytes");
  {
    WalletLock held(folder);
    const auto before = listing(folder.path);

    ChildAnswer refused = lock_in_second_process(folder);
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.text,
              "WalletError/WalletInUse/The wallet is open in another Tovrin Wallet process");
    EXPECT_EQ(listing(folder.path), before);

    // Within one process the rule holds as well.
    try {
      WalletLock second(folder);
      ADD_FAILURE() << "second lock taken";
    } catch (const WalletInUseError& e) {
      EXPECT_EQ(e.full_text(), u"The wallet is open in another Tovrin Wallet process");
    }
  }
  // The held lock went out of scope above, so now the child takes it.
  ChildAnswer taken = lock_in_second_process(folder);
  EXPECT_EQ(taken.exit_code, 0) << taken.text;
  EXPECT_EQ(test::mode_of(to_system_utf8(folder.lock_file())), 0600);
}

// Locks on two different folders do not exclude each other.
TEST_F(WalletLockTest, DifferentFoldersDoNotExcludeEachOther) {
  WalletLock first(locate_data_folder(from_system_utf8(root().file("one"))));
  EXPECT_EQ(
      lock_in_second_process(locate_data_folder(from_system_utf8(root().file("two")))).exit_code,
      0);
}

// Taking the lock in a folder that does not exist throws FileError.
TEST_F(WalletLockTest, MissingFolderIsAFileError) {
  DataFolder folder{from_system_utf8(root().file("no/such/folder")), true};
  EXPECT_THROW(WalletLock lock(folder), file::FileError);
}

}  // namespace
}  // namespace tovr::app
