// The document: opening and creating the wallet with its write lock, the unlock flow around it,
// the query and count texts, and erasing.
#include "app/document.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/counter_file.h"
#include "app/wallet_lock.h"
#include "core/file.h"
#include "core/text.h"
#include "session/session_end.h"
#include "support/http_server.h"
#include "support/temp_dir.h"

namespace tovr::app {
namespace {

class DocumentTest : public ::testing::Test {
 protected:
  // The temp folder is marked overridden, so the settings file lives inside it and the tests never
  // touch per-user files; reset then load starts from defaults plus whatever that file holds.
  DocumentTest() : folder_{from_system_utf8(dir_.path()), true}, settings_(folder_) {
    settings_.reset();
    settings_.load();
  }

  // The document with a session that talks to nobody (it still keeps the account state in the
  // settings).
  std::unique_ptr<CTovrinWalletDoc> make_document() {
    return std::make_unique<CTovrinWalletDoc>(
        settings_, [](Settings& settings) { return std::make_unique<SettingsSession>(settings); });
  }

  // A second Settings on the same folder sees only what was saved to disk, as another process
  // would.
  Settings reloaded() {
    Settings fresh(folder_);
    fresh.reset();
    fresh.load();
    return fresh;
  }

  test::TempDir dir_;
  DataFolder folder_;
  Settings settings_;
};

TEST_F(DocumentTest, CreatesLocksAndUnlocksHoldingTheWriteLockOnlyWhileOpen) {
  settings_.set_self_destruct_option(10);
  settings_.session = u"{\"username\":\"a@b.c\",\"userid\":\"7\"}";
  auto doc = make_document();
  EXPECT_FALSE(doc->wallet_file_exists());
  doc->create_wallet(u"correct horse");
  EXPECT_TRUE(doc->is_open());
  EXPECT_TRUE(doc->wallet_file_exists());
  // A new wallet belongs to no account; the attempts left start from the setting.
  EXPECT_FALSE(doc->session()->signed_in());
  // Creation writes the counter file with the self-destruct option, 10 here, so a wrong password
  // below leaves 9.
  EXPECT_EQ(read_counter_file(folder_.counter_file()), 10);
  // While the wallet is open the document holds the write lock, so any other WalletLock on the
  // folder throws.
  EXPECT_THROW(WalletLock other(folder_), WalletInUseError);
  EXPECT_EQ(doc->count_text(), u"Total Records: 6");

  doc->lock_close(true);
  EXPECT_FALSE(doc->is_open());
  EXPECT_EQ(doc->count_text(), u"");
  { WalletLock tool(folder_); }  // the tool may work on the wallet while it is locked

  UnlockResult result = doc->unlock(u"wrong");
  EXPECT_FALSE(result.unlocked);
  EXPECT_EQ(result.message, u"Incorrect Master Password (9 attempts left)");
  // A failed unlock releases the lock again, so the locked wallet stays open to the tool.
  EXPECT_FALSE(doc->holds_write_lock());

  result = doc->unlock(u"correct horse");
  EXPECT_TRUE(result.unlocked);
  EXPECT_TRUE(doc->is_open());
  EXPECT_TRUE(doc->holds_write_lock());
  // A successful unlock writes the full count from the option back, so the earlier failure no
  // longer shows.
  EXPECT_EQ(read_counter_file(folder_.counter_file()), 10);
}

TEST_F(DocumentTest, AWalletInUseIsNeverAFailedAttempt) {
  auto doc = make_document();
  doc->create_wallet(u"pw");
  doc->lock_close(true);
  settings_.set_self_destruct_option(5);
  settings_.save();

  // With the lock held from outside, every unlock fails with WalletInUse even with the right
  // password; six tries exceed the option of five, yet nothing is counted and the wallet survives.
  WalletLock tool(folder_);
  for (int i = 0; i < 6; ++i) {
    const UnlockResult result = doc->unlock(u"pw");
    EXPECT_FALSE(result.unlocked);
    EXPECT_EQ(result.error.code(), u"WalletInUse");
    EXPECT_FALSE(result.counted);
  }
  EXPECT_EQ(read_counter_file(folder_.counter_file()), 5);
  EXPECT_TRUE(doc->wallet_file_exists());
}

TEST_F(DocumentTest, UnlockReadsWhatTheToolChangedWhileLocked) {
  auto doc = make_document();
  doc->create_wallet(u"pw");
  doc->lock_close(true);

  // The tool turns self-destruct on and counts two failures of its own meanwhile.
  Settings tool = reloaded();
  tool.set_self_destruct_option(5);
  tool.save();
  write_counter_file(folder_.counter_file(), 3);

  const UnlockResult result = doc->unlock(u"wrong");
  EXPECT_TRUE(result.counted);
  // Unlock rereads option and counter from disk: the 3 written there, less this failure, leaves 2.
  EXPECT_EQ(result.attempts_left, 2);
  EXPECT_EQ(settings_.self_destruct_option, 5);
}

TEST_F(DocumentTest, QueryAndCountTexts) {
  auto doc = make_document();
  doc->create_wallet(u"pw");
  ASSERT_EQ(doc->record_set()->record_count(), 6u);
  doc->set_search_text(u"zzz-no-such-record");
  // With a search or tag filter the text gives matches out of the whole count; with none it gives
  // the total.
  EXPECT_EQ(doc->count_text(), u"0 of 6 records found");
  doc->set_search_text(u"");
  EXPECT_EQ(doc->count_text(), u"Total Records: 6");
  doc->set_tag_filter(u"nosuchtag");
  EXPECT_EQ(doc->count_text(), u"0 of 6 records found");
}

TEST_F(DocumentTest, EraseFromAnOpenWalletSignsOffAndRemovesOnlyTheWalletsFiles) {
  auto doc = make_document();
  doc->create_wallet(u"pw");
  doc->session()->mutable_auth_state().set_text(u"username", u"a@b.c");
  doc->session()->mutable_auth_state().set_text(u"userid", u"7");
  doc->session()->set_auth_dirty();
  doc->session()->save_auth_state_now();
  ASSERT_FALSE(reloaded().session.empty());
  settings_.set_self_destruct_option(5);
  settings_.pa_length = 24;
  settings_.save();
  // wallet.db__ is one of the wallet's own names and must go, while notes.txt shares the folder
  // and must stay.
  test::write_file(dir_.file("wallet.db__"), "old copy of a save");
  test::write_file(dir_.file("notes.txt"), "the user's own file");

  doc->erase_all_data();
  EXPECT_FALSE(doc->is_open());
  EXPECT_FALSE(doc->holds_write_lock());
  for (const char* gone : {"wallet.db", "wallet.db_", "wallet.db__", "wallet.ini"})
    EXPECT_FALSE(file::file_exists(dir_.file16(gone))) << gone;
  EXPECT_TRUE(file::file_exists(dir_.file16("notes.txt")));
  const Settings after = reloaded();
  EXPECT_TRUE(after.session.empty());
  // Erasing resets and saves the settings: the session and self-destruct return to defaults while
  // the password-assistant length is kept.
  EXPECT_EQ(after.self_destruct_option, -1);
  EXPECT_EQ(after.pa_length, 24);
}

TEST_F(DocumentTest, SelfDestructOnTheLockScreenEndsTheStoredSessionAtTheService) {
  test::HttpServer service;
  test::Event received;
  std::string authorization;
  // The handler records the Authorization header so the test can check which stored session was
  // ended.
  service.routes().Post("/service/wallet/session",
                        [&](const httplib::Request& req, httplib::Response& res) {
                          authorization = req.get_header_value("Authorization");
                          res.set_content(R"({"res_code":"OK","res_mesg":""})", "application/json");
                          received.set();
                        });
  service.start();

  auto doc = make_document();
  doc->create_wallet(u"pw");
  doc->lock_close(true);
  // Signed in (as the tool may have done meanwhile), with self-destruct after 5 failures.
  settings_.service_url =
      u"http://127.0.0.1:" + to_decimal(static_cast<std::uint32_t>(service.port()));
  settings_.session =
      u"{\"username\":\"a@b.c\",\"userid\":\"7\",\"session\":\"S0\",\"authkey\":\"K0\","
      u"\"auth_token\":\"Client S0,T0\"}";
  settings_.set_self_destruct_option(5);
  settings_.save();

  UnlockResult result;
  // Five wrong passwords with the option at 5 reach the erase on the lock screen.
  for (int i = 0; i < 5; ++i) result = doc->unlock(u"wrong");
  ASSERT_TRUE(result.erased);
  EXPECT_TRUE(reloaded().session.empty());
  ASSERT_TRUE(received.wait_for(std::chrono::seconds(30)));
  // Waits up to 30 000 ms for the session ends started by the erase to finish.
  EXPECT_TRUE(wallet::wait_for_service_session_ends(30'000));
  EXPECT_EQ(authorization, "Client S0,T0");
}

}  // namespace
}  // namespace tovr::app
