/*
 * Tests a file lock that admits one holder at a time, both between processes and between lock
 * objects in one process, and that creates its lock file readable and writable by the owner only.
 * A forked child reports its own try_lock result through its exit status, so exclusion across
 * processes is checked without any shared state. The tests also cover release by unlock and by
 * destruction, transfer by move, a spawned program not keeping the lock, and the error for a path
 * that cannot be opened.
 */
#include "core/file_lock.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/errors.h"
#include "support/temp_dir.h"

extern char** environ;

namespace tovr::file {
namespace {

using test::TempDir;

// Runs try_lock on path in a forked child; its answer comes back as the exit status.
int try_lock_in_child(const std::u16string& path) {
  pid_t pid = ::fork();
  // The child builds its own FileLock, so it competes as a separate process; exit codes are 0 for
  // acquired, 1 for refused and 2 for a thrown error.
  if (pid == 0) {
    int code = 3;
    try {
      FileLock lock;
      code = lock.try_lock(path) ? 0 : 1;
    } catch (...) {
      code = 2;
    }
    ::_exit(code);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // -1 marks a child that did not exit normally, for example one killed by a signal, and so cannot
  // be mistaken for 0, 1 or 2.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(FileLock, OneHolderAtATimeAcrossProcessesAndWithinOne) {
  TempDir dir;
  const std::u16string path = dir.file16("wallet.lock");
  FileLock first;
  ASSERT_TRUE(first.try_lock(path));
  EXPECT_TRUE(first.is_locked());
  struct stat st;
  ASSERT_EQ(::stat(dir.file("wallet.lock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // 1 means the child was refused while first holds the lock.
  EXPECT_EQ(try_lock_in_child(path), 1);
  FileLock second;
  // A second object in the same process is refused as well, so the lock does not count per
  // process.
  EXPECT_FALSE(second.try_lock(path));
  EXPECT_FALSE(second.is_locked());

  first.unlock();
  EXPECT_FALSE(first.is_locked());
  EXPECT_EQ(try_lock_in_child(path), 0);
  EXPECT_TRUE(second.try_lock(path));
  // Calling try_lock again on an object that already holds the lock throws InternalError instead
  // of returning.
  EXPECT_THROW(second.try_lock(path), InternalError);

  FileLock moved = std::move(second);
  EXPECT_TRUE(moved.is_locked());
  EXPECT_FALSE(second.is_locked());  // NOLINT(bugprone-use-after-move): moved-from state is defined
  // The child is still refused, so the move passes the hold on without releasing it in between.
  EXPECT_EQ(try_lock_in_child(path), 1);
}

TEST(FileLock, ReleasedWhenTheHolderEndsAndNotInheritedByStartedPrograms) {
  TempDir dir;
  const std::u16string path = dir.file16("wallet.lock");
  {
    FileLock scoped;
    ASSERT_TRUE(scoped.try_lock(path));
  }
  // Succeeds only because the end of the scope released the lock.
  FileLock holder;
  ASSERT_TRUE(holder.try_lock(path));

  // A program started while the lock is held must not keep it after the holder lets go.
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // cat reads its input from the pipe and blocks, so it stays alive while the lock is released;
  // closing cat's copy of the write end lets it see end of input at the later close.
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], 0);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
  char cat[] = "/bin/cat";
  char* argv[] = {cat, nullptr};
  pid_t child;
  ASSERT_EQ(::posix_spawn(&child, cat, &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[0]);

  holder.unlock();
  FileLock next;
  // If cat had inherited the lock's descriptor, the lock would stay held through cat and this
  // try_lock would fail.
  EXPECT_TRUE(next.try_lock(path));

  ::close(pipe_fds[1]);  // cat sees the end of its input and ends
  int status = 0;
  ::waitpid(child, &status, 0);
}

TEST(FileLock, UnopenablePathIsAFileError) {
  TempDir dir;
  FileLock lock;
  try {
    // The missing folder makes opening fail with ENOENT, the error text names the path, and the
    // object stays unlocked.
    lock.try_lock(dir.file16("missing/wallet.lock"));
    FAIL() << "no error";
  } catch (const FileError& e) {
    EXPECT_EQ(e.error_number(), ENOENT);
    EXPECT_NE(e.full_text().find(u"missing/wallet.lock"), std::u16string::npos);
  }
  EXPECT_FALSE(lock.is_locked());
}

}  // namespace
}  // namespace tovr::file
