// Kills a process that saves a growing wallet in a loop (SIGKILL at random moments) and checks
// after every kill that wallet.db opens with the right key and holds a complete state no older
// than the last save the process reported as done. SIGKILL keeps the page cache, so this proves
// the order of the steps of a save (what any name points at, at every moment), not durability
// across a power cut.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <thread>

#include "core/file.h"
#include "save_loop_state.h"
#include "support/temp_dir.h"
#include "wallet/db_file.h"

extern char** environ;

namespace tovr::wallet {
namespace {

std::string helper_path() {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "wallet_save_loop")
      .string();
}

// One run of the helper: started, killed once it has saved at least once plus a random delay.
// Returns the last generation it reported as saved.
std::uint32_t run_and_kill(const std::string& path, std::chrono::microseconds delay) {
  int out[2];
  if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const std::string helper = helper_path();
  char* argv[] = {const_cast<char*>(helper.c_str()), const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = 0;
  int rc = posix_spawn(&pid, helper.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    throw std::runtime_error("cannot start " + helper);
  }
  std::uint32_t last = 0;
  bool saved = ::read(out[0], &last, sizeof last) == sizeof last;  // waits for the first save
  if (saved) std::this_thread::sleep_for(delay);                   // the random moment of the kill
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  for (std::uint32_t g; ::read(out[0], &g, sizeof g) == sizeof g;) last = g;
  ::close(out[0]);
  if (!saved) throw std::runtime_error("the helper ended before its first save");
  return last;
}

TEST(CrashDuringSave, WalletSurvivesEveryKill) {
  tovr::test::TempDir dir;
  const std::string path = dir.file("wallet.db");
  const std::u16string path16 = dir.file16("wallet.db");
  const Key key = derive_key(u"crash test");
  const unsigned seed = std::random_device{}();
  std::mt19937 rng(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));

  constexpr int kKills = 40;
  int new_copy_left = 0, old_copy_left = 0;
  std::uint32_t generation = 0;
  for (int kills = 1; kills <= kKills; ++kills) {
    const std::uint32_t reported = run_and_kill(path, std::chrono::microseconds(rng() % 20'000));
    new_copy_left += file::file_exists(path16 + u"_");
    if (file::file_exists(path16 + u"__")) {
      ++old_copy_left;
      DatabaseStore old;
      load_file(path16 + u"__", key, old);
      ASSERT_EQ(old, test::save_loop_state(old.version)) << "old copy is not a complete state";
    }

    DatabaseStore now;
    ASSERT_NO_THROW(load_file(path16, key, now)) << "kill " << kills;
    // Every save reported as done survives; at most the one in flight is newer.
    ASSERT_GE(now.version, reported);
    ASSERT_LE(now.version, reported + 1);
    ASSERT_GE(now.version, generation);
    ASSERT_EQ(now, test::save_loop_state(now.version)) << "not a complete state";
    generation = now.version;
  }
  std::cout << "kills: " << kKills << ", saves: " << generation
            << ", kills that left a new copy: " << new_copy_left
            << ", kills that left an old copy: " << old_copy_left << "\n";
}

}  // namespace
}  // namespace tovr::wallet
