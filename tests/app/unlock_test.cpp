/*
 * Tests how unlock_wallet counts failed unlocks toward self-destruct. The fake holder opens only
 * with u"right", can run a scripted failure before it checks the password, and records each close
 * and sign-off. A close that deletes removes the wallet files from the folder. The fixture starts
 * each test with reset, loaded settings and a wallet.db in a temporary folder. reloaded() reads
 * back what was saved, so tests see what erasing left on disk.
 */
#include "app/unlock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/counter_file.h"
#include "app/wallet_lock.h"
#include "core/file.h"
#include "core/text.h"
#include "support/temp_dir.h"

namespace tovr::app {
namespace {

// A wallet that opens with one password; any other fails as a wrong password would. It removes
// the wallet's files when asked, as the real holders do.
class FakeHolder : public WalletHolder {
 public:
  explicit FakeHolder(DataFolder folder) : folder_(std::move(folder)) {}

  // The scripted failure runs before the password check, so a test can fail the open even with the
  // right password. Any password other than u"right" throws InvalidKey, the wrong-password case.
  void open_wallet(std::u16string_view password) override {
    if (failure) failure();
    if (password != u"right") throw wallet::WalletError(u"InvalidKey");
    open = true;
  }
  // Each close appends its delete flag in call order, so tests can check that only the final,
  // erasing close deleted files.
  void close_wallet(bool delete_files) override {
    open = false;
    closes.push_back(delete_files);
    if (delete_files) delete_wallet_files(folder_);
  }

  // Counts calls; the erase test expects exactly one.
  void sign_off_for_erase() override { ++sign_offs; }

  bool open = false;
  int sign_offs = 0;
  std::function<void()> failure;  // thrown before the password is looked at
  std::vector<bool> closes;

 private:
  DataFolder folder_;
};

class UnlockTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so dir_ exists before folder_, settings_ and holder_
  // are built from its path.
  UnlockTest()
      : folder_{from_system_utf8(dir_.path()), true}, settings_(folder_), holder_(folder_) {
    settings_.reset();
    settings_.load();
    // This file stands for the wallet, so tests can check whether an erase removed it.
    test::write_file(dir_.file("wallet.db"), "wallet");
  }

  // A new settings object reading what the files hold now.
  Settings reloaded() {
    Settings fresh(folder_);
    fresh.reset();
    fresh.load();
    return fresh;
  }

  test::TempDir dir_;
  DataFolder folder_;
  Settings settings_;
  FakeHolder holder_;
};

// With no self-destruct option set, even 20 wrong passwords are never counted and never erase.
// Each attempt still closes the wallet without deleting, one false per attempt.
TEST_F(UnlockTest, WithoutSelfDestructFailuresOnlyReportTheError) {
  for (int i = 0; i < 20; ++i) {
    const UnlockResult result = unlock_wallet(settings_, holder_, u"wrong");
    ASSERT_FALSE(result.unlocked);
    EXPECT_EQ(result.message, u"Incorrect Master Password");
    EXPECT_EQ(result.error.code(), u"InvalidKey");
    EXPECT_FALSE(result.counted);
    EXPECT_FALSE(result.erased);
  }
  EXPECT_TRUE(file::file_exists(folder_.wallet_file()));
  EXPECT_EQ(holder_.closes, std::vector<bool>(20, false));
}

// Worked count with option 5: the damaged-wallet failure leaves 4, three wrong passwords leave 3,
// 2 and 1, and the fifth failure erases with "(0 attempts left)".
TEST_F(UnlockTest, CountsDownThenErasesEverythingLocal) {
  settings_.set_self_destruct_option(5);
  settings_.session = u"{\"username\":\"a@b.c\",\"userid\":\"7\"}";
  settings_.lock_interval = 5;
  settings_.pa_length = 20;  // kept by a reset
  settings_.save();
  // A leftover save copy next to the wallet, which the erase must remove as well.
  test::write_file(dir_.file("wallet.db__"), "old copy of a save");

  // A damaged wallet counts as a wrong password would.
  holder_.failure = [] { throw wallet::WalletError(u"InvalidDatabase"); };
  UnlockResult result = unlock_wallet(settings_, holder_, u"right");
  EXPECT_EQ(result.error.code(), u"InvalidDatabase");
  EXPECT_EQ(result.attempts_left, 4);
  // Cleared so that later attempts reach the password check.
  holder_.failure = nullptr;

  for (int left = 3; left >= 1; --left) {
    result = unlock_wallet(settings_, holder_, u"wrong");
    EXPECT_EQ(result.message, u"Incorrect Master Password" + attempts_left_text(left));
    EXPECT_FALSE(result.erased);
    // Counted on disk at once, so that ending the process does not undo it.
    EXPECT_EQ(read_counter_file(folder_.counter_file()), left);
  }
  EXPECT_EQ(result.message, u"Incorrect Master Password (1 attempts left)");

  // The fifth counted failure: the wallet, its copy and the counter file go, the last close
  // deletes and the holder signs off once.
  result = unlock_wallet(settings_, holder_, u"wrong");
  EXPECT_TRUE(result.erased);
  EXPECT_EQ(result.message, u"Incorrect Master Password (0 attempts left)");
  EXPECT_FALSE(file::file_exists(folder_.wallet_file()));
  EXPECT_FALSE(file::file_exists(folder_.wallet_file() + u"__"));
  EXPECT_FALSE(file::file_exists(folder_.counter_file()));
  EXPECT_EQ(holder_.closes.back(), true);
  EXPECT_EQ(holder_.sign_offs, 1);

  // A fresh read from disk shows the erase reset self_destruct_option to -1, lock_interval to 60
  // and the session to empty, while pa_length stays at 20.
  const Settings after = reloaded();
  EXPECT_EQ(after.self_destruct_option, -1);
  EXPECT_EQ(after.lock_interval, 60);
  EXPECT_TRUE(after.session.empty());
  EXPECT_EQ(after.pa_length, 20);
}

// Option 2 with three tries per failure kind: had any of them been counted, the wallet would have
// been erased. The counter file still reading 2 proves none were counted.
TEST_F(UnlockTest, FailuresThatDoNotDependOnThePasswordAreNotCounted) {
  settings_.set_self_destruct_option(2);
  settings_.save();
  const std::pair<const char*, std::function<void()>> failures[] = {
      {"unreadable file", [] { throw file::FileError(u"wallet.db", EACCES); }},
      {"newer version", [] { throw wallet::WalletError(u"HigherVersion"); }},
      {"in use by another process", [] { throw WalletInUseError(); }},
  };
  for (const auto& [label, failure] : failures) {
    SCOPED_TRACE(label);
    holder_.failure = failure;
    for (int i = 0; i < 3; ++i) {
      const UnlockResult result = unlock_wallet(settings_, holder_, u"right");
      EXPECT_FALSE(result.unlocked);
      EXPECT_FALSE(result.counted);
      EXPECT_FALSE(result.erased);
      // Uncounted failures show the error's own text, with no attempts-left suffix.
      EXPECT_EQ(result.message, result.error.full_text());
    }
  }
  EXPECT_TRUE(file::file_exists(folder_.wallet_file()));
  EXPECT_EQ(read_counter_file(folder_.counter_file()), 2);
}

// Option 5 and four wrong passwords leave 1 on disk. A success restores the counter to 5, so the
// next wrong password reports 4.
TEST_F(UnlockTest, SuccessStartsTheCountAgain) {
  settings_.set_self_destruct_option(5);
  settings_.save();
  for (int i = 0; i < 4; ++i) unlock_wallet(settings_, holder_, u"wrong");
  EXPECT_EQ(read_counter_file(folder_.counter_file()), 1);

  const UnlockResult result = unlock_wallet(settings_, holder_, u"right");
  EXPECT_TRUE(result.unlocked);
  EXPECT_TRUE(result.message.empty());
  EXPECT_TRUE(holder_.open);
  EXPECT_EQ(read_counter_file(folder_.counter_file()), 5);
  EXPECT_EQ(unlock_wallet(settings_, holder_, u"wrong").attempts_left, 4);
}

}  // namespace
}  // namespace tovr::app
