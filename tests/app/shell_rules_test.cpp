// The shell's decisions that need no window: idle lock, activity, automatic sync, a new record's
// type, the window stack, the command line, and the clipboard guard on a fake clock.
#include "app/shell_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/clipboard_guard.h"
#include "app/command_line.h"
#include "app/window_stack.h"
#include "core/text.h"
#include "support/fake_clock.h"
#include "sync/versions.h"

namespace tovr::app {
namespace {

TEST(IdleLock, DecidesFromTheWallClock) {
  // A fixed now keeps the cases off the real clock; last activity is kNow less idle_seconds, so a
  // negative idle time means the clock went back.
  constexpr std::int64_t kNow = 1'700'000'000;
  // An interval of -1 or 0 only touches the activity time. Otherwise a lock is requested once the
  // idle time reaches the interval in minutes, 5 giving 300 seconds. No lock is requested while a
  // sync runs, when one is already requested, or when the idle time is negative.
  const struct {
    const char* label;
    std::int32_t interval;
    std::int64_t idle_seconds;
    bool syncing;
    bool requested;
    IdleLockStep step;
  } cases[] = {
      {"never", -1, 100'000, false, false, IdleLockStep::kTouchActivity},
      {"only on sleep", 0, 100'000, false, false, IdleLockStep::kTouchActivity},
      {"not yet", 5, 299, false, false, IdleLockStep::kNothing},
      {"interval reached", 5, 300, false, false, IdleLockStep::kRequestLock},
      // A suspended machine's clock jumps on: the time asleep is idle time.
      {"after a night asleep", 60, 8 * 3600, false, false, IdleLockStep::kRequestLock},
      {"a sync runs", 5, 3600, true, false, IdleLockStep::kNothing},
      {"already requested", 5, 3600, false, true, IdleLockStep::kNothing},
      {"clock set back", 5, -3600, false, false, IdleLockStep::kNothing},
  };
  for (const auto& c : cases)
    EXPECT_EQ(idle_lock_step(c.interval, kNow - c.idle_seconds, kNow, c.syncing, c.requested),
              c.step)
        << c.label;
}

TEST(IdleLock, RepeatedMovesToOnePlaceAreNoActivity) {
  ActivityTracker tracker;
  // A move counts only at a new position; keys and buttons always count but leave the remembered
  // position alone, so 10,20 after the key is still no activity.
  EXPECT_TRUE(tracker.is_activity(InputKind::kMouseMove, 10, 20));
  EXPECT_FALSE(tracker.is_activity(InputKind::kMouseMove, 10, 20));
  EXPECT_FALSE(tracker.is_activity(InputKind::kMouseMove, 10, 20));
  EXPECT_TRUE(tracker.is_activity(InputKind::kKey));
  EXPECT_FALSE(tracker.is_activity(InputKind::kMouseMove, 10, 20));
  EXPECT_TRUE(tracker.is_activity(InputKind::kMouseMove, 11, 20));
  EXPECT_TRUE(tracker.is_activity(InputKind::kMouseButton));
}

TEST(AutomaticSync, NeedsAChangeOrTheStartUpHint) {
  using sync::kDatabaseDirty;
  using sync::kLocalChanged;
  using sync::kServerChanged;
  // Sync needs the second argument true, an Idle or Other indicator, and either a local or server
  // change or the start-up hint; kDatabaseDirty alone does not qualify.
  EXPECT_TRUE(automatic_sync_allowed(SyncIndicator::Idle, true, kLocalChanged, false));
  EXPECT_TRUE(automatic_sync_allowed(SyncIndicator::Other, true, kServerChanged, false));
  EXPECT_TRUE(automatic_sync_allowed(SyncIndicator::Idle, true, 0, true));
  EXPECT_FALSE(automatic_sync_allowed(SyncIndicator::Idle, true, kDatabaseDirty, false));
  EXPECT_FALSE(automatic_sync_allowed(SyncIndicator::Idle, false, kLocalChanged, true));
  EXPECT_FALSE(automatic_sync_allowed(SyncIndicator::Syncing, true, kLocalChanged, true));
  EXPECT_FALSE(automatic_sync_allowed(SyncIndicator::Failed, true, kLocalChanged, true));
}

TEST(NewRecordType, SelectionThenLastUsedThenSecondType) {
  const std::vector<std::int32_t> types{1, 2, 3};
  // A selected type wins unless it is 0 or absent. Next comes the last used type if it is still
  // listed, or -1 if it is gone. With no last used type it is the second listed, else the only
  // one, else -1.
  EXPECT_EQ(new_record_type(3, 2, types), 3);
  EXPECT_EQ(new_record_type(0, 2, types), 2);  // "All Types" selected
  EXPECT_EQ(new_record_type(std::nullopt, 2, types), 2);
  EXPECT_EQ(new_record_type(0, 9, types), -1);  // the last used type is gone
  EXPECT_EQ(new_record_type(0, 0, types), 2);
  EXPECT_EQ(new_record_type(0, 0, {7}), 7);
  EXPECT_EQ(new_record_type(0, 0, {}), -1);
}

TEST(WindowStack, ARequestPassesToTheNewTopOnlyWhenTheTopLeaves) {
  WindowStack<int> stack;
  stack.push(1);  // the main window
  stack.push(2);
  stack.push(3);
  EXPECT_EQ(stack.top(), 3);

  // leave takes the window plus its lock and sync-close requests; only the top's leaving passes
  // them on, to the window that becomes the top.
  auto left = stack.leave(2, true, false);  // from below the top: the top keeps the request
  EXPECT_EQ(left.pass_on, PassOn::kNothing);
  EXPECT_EQ(stack.top(), 3);

  left = stack.leave(3, true, true);
  EXPECT_EQ(left.pass_on, PassOn::kLock);  // a lock wins over a sync close
  EXPECT_EQ(left.target, 1);

  stack.push(4);
  left = stack.leave(4, false, true);
  EXPECT_EQ(left.pass_on, PassOn::kSyncClose);
  left = stack.leave(1, true, false);  // the last window: nobody to pass to
  EXPECT_EQ(left.pass_on, PassOn::kNothing);
  EXPECT_TRUE(stack.empty());
}

TEST(CommandLine, KillInAnyFormAndTheDataFolder) {
  // Kill matches case-insensitively with no prefix, /, - or --, but only as the whole argument.
  for (std::u16string kill : {u"Kill", u"kill", u"/KILL", u"-kill", u"--Kill"})
    EXPECT_TRUE(parse_command_line({kill}).kill) << to_system_utf8(kill);
  EXPECT_FALSE(parse_command_line({u"skill"}).kill);
  // --data-dir takes the next argument or the text after =; unrecognised arguments are collected,
  // not refused.
  const CommandLine line = parse_command_line({u"--data-dir", u"/w", u"-x"});
  EXPECT_EQ(line.data_dir, u"/w");
  EXPECT_FALSE(line.kill);
  EXPECT_EQ(line.unknown, std::vector<std::u16string>{u"-x"});
  EXPECT_EQ(parse_command_line({u"--data-dir=/v"}).data_dir, u"/v");

  // The name joins the runtime folder, a fixed prefix and a value that differs per data folder, so
  // each folder gets its own instance without its path showing.
  const std::u16string a = instance_socket_path(u"/run/user/1", u"/home/a/wallet");
  EXPECT_TRUE(a.starts_with(u"/run/user/1/tovrin-wallet-"));
  EXPECT_EQ(a.find(u"home"), std::u16string::npos);  // the path is not given away
  EXPECT_NE(a, instance_socket_path(u"/run/user/1", u"/home/a/other"));
}

// A clipboard another program may change at any moment.
class FakeClipboard : public ClipboardBackend {
 public:
  void put(std::u16string_view text, bool secret) override {
    content = text;
    marked_secret = secret;
  }
  std::u16string current() override { return content; }
  void clear() override {
    content.clear();
    ++clears;
  }
  std::u16string content;
  bool marked_secret = false;
  int clears = 0;
};

class ClipboardGuardTest : public ::testing::Test {
 protected:
  test::FakeClock clock_;
  FakeClipboard clipboard_;
  // guard_ is declared after clipboard_, so the backend it holds is constructed first.
  ClipboardGuard guard_{clipboard_};
};

TEST_F(ClipboardGuardTest, ClearsItsOwnCopyWhenTheDelayRunsOut) {
  // With a 20-second delay, 12 seconds in the countdown shows 8 left and tick changes nothing; at
  // 20 seconds tick clears and returns true.
  guard_.copy(u"s3cret", u"Password", true, 20);
  EXPECT_TRUE(clipboard_.marked_secret);
  clock_.advance_ms(12'000);
  ASSERT_TRUE(guard_.countdown());
  EXPECT_EQ(guard_.countdown()->label, u"Password");
  EXPECT_EQ(guard_.countdown()->seconds_left, 8);
  EXPECT_FALSE(guard_.tick());
  EXPECT_EQ(clipboard_.content, u"s3cret");
  clock_.advance_ms(8'000);
  EXPECT_TRUE(guard_.tick());
  EXPECT_EQ(clipboard_.content, u"");
  EXPECT_FALSE(guard_.countdown());
}

TEST_F(ClipboardGuardTest, AClipboardSomeoneElseChangedIsLeftAlone) {
  guard_.copy(u"s3cret", u"Password", true, 20);
  // tick sees content that is not its copy, ends the countdown and forgets the copy, so no later
  // clear touches it.
  clipboard_.content = u"copied in another program";
  EXPECT_TRUE(guard_.tick());  // the countdown ends without touching the clipboard
  EXPECT_FALSE(guard_.countdown());
  clock_.advance_ms(30'000);
  guard_.tick();
  EXPECT_FALSE(guard_.clear_if_ours());  // nor do lock and exit
  EXPECT_EQ(clipboard_.content, u"copied in another program");
  EXPECT_EQ(clipboard_.clears, 0);
}

TEST_F(ClipboardGuardTest, LockAndExitClearEvenWithoutADelay) {
  // A delay of 0 starts no countdown; the copy stays until clear_if_ours, which clears once and
  // afterwards returns false.
  guard_.copy(u"4111 1111", u"Card number", false, 0);
  EXPECT_FALSE(clipboard_.marked_secret);
  EXPECT_FALSE(guard_.countdown());  // never cleared by time
  clock_.advance_ms(3'600'000);
  guard_.tick();
  EXPECT_EQ(clipboard_.content, u"4111 1111");
  EXPECT_TRUE(guard_.clear_if_ours());
  EXPECT_EQ(clipboard_.content, u"");
  EXPECT_FALSE(guard_.clear_if_ours());  // forgotten once cleared
  EXPECT_EQ(clipboard_.clears, 1);
}

}  // namespace
}  // namespace tovr::app
