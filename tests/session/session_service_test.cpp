// The session against the real tovrin-service over TLS on loopback: signing up, signing in,
// the account rule, signing off, and the update check with a verified download.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <set>

#include "core/clock.h"
#include "core/file.h"
#include "core/text.h"
#include "session/session_end.h"
#include "session_test_support.h"
#include "support/memory_files.h"
#include "support/process_state.h"
#include "support/service_process.h"
#include "support/temp_dir.h"
#include "wallet/database_files.h"
#include "wallet/object_line.h"

namespace tovr::wallet::test {
namespace {

// The file name given to the publish command. The image URL and the downloaded file are both
// expected to end in it.
constexpr char kInstallerName[] = "TovrinWallet-1.2.3.run";

// Strips only trailing newlines and carriage returns, so the key printed by keygen compares as a
// bare value.
std::string trim(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// One service process serves the whole suite. Each test makes sessions through new_session, which
// keeps only the newest one running.
class SessionService : public ::testing::Test {
 protected:
  // Members are built in declaration order. So the directory exists before the certificate is
  // written into it, and the process starts last, with the certificate and update folder ready.
  struct Running {
    tovr::test::TempDir dir;
    tovr::test::DevCert cert = tovr::test::make_dev_cert(dir.file("tls"));
    std::string updates = dir.file("updates");
    // Port 0 lets the system choose a port; process.url() is the address the sessions use.
    tovr::test::ServiceProcess process{{"--listen", "127.0.0.1:0", "--data-dir", dir.file("data"),
                                        "--cert", cert.cert, "--key", cert.key, "--update-dir",
                                        updates}};
    std::u16string public_key;    // of the key that signed the published update
    std::u16string other_key;     // of a key that signed nothing
    std::string installer_bytes;  // as published
  };

  // running_ is set before keygen runs because keygen writes into running_->dir. The installer is
  // 20,000 bytes computed from their index, published as version 1.2.3 and signed with
  // signing.key; other.key signs nothing.
  static void SetUpTestSuite() {
    running_ = new Running();
    running_->public_key = keygen("signing.key");
    running_->other_key = keygen("other.key");
    for (int i = 0; i < 20'000; ++i)
      running_->installer_bytes += static_cast<char>(i * 7 + i / 251);
    tovr::test::write_file(running_->dir.file(kInstallerName), running_->installer_bytes);
    const tovr::test::CommandResult r = tovr::test::run_program(
        tovr::test::service_binary(), {"publish", "--update-dir", running_->updates,
                                       "--signing-key", running_->dir.file("signing.key"),
                                       "--version", "1.2.3", running_->dir.file(kInstallerName)});
    // Every test relies on this publication; a failure is reported with the command's error
    // output.
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
  static void TearDownTestSuite() {
    delete running_;
    running_ = nullptr;
  }
  void SetUp() override { clear_proxy_environment(); }
  // Sessions are stopped before finish_threads and destroyed only after it.
  void TearDown() override {
    for (auto& s : sessions_) s->stop();
    finish_threads();
    sessions_.clear();
  }

  // keygen writes the private key to the named file in the suite folder and prints the public key,
  // which is returned here without its newline.
  static std::u16string keygen(const std::string& name) {
    const tovr::test::CommandResult r =
        tovr::test::run_program(tovr::test::service_binary(), {"keygen", running_->dir.file(name)});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return widen(trim(r.out));
  }

  // The default argument is read at each call, after SetUpTestSuite has filled public_key. An
  // empty key configures none.
  static service::ServiceConfig config(std::u16string public_key = running_->public_key) {
    service::ServiceConfig c;
    c.service_url = widen(running_->process.url());
    c.ca_file = from_system_utf8(running_->cert.ca);
    c.update_public_key = std::move(public_key);
    return c;
  }

  /// A started session (the one registered while the others are stopped), status of threads 0
  /// and 2 reported.
  TestSession& new_session(service::ServiceConfig c = config(), std::string stored_state = {}) {
    for (auto& s : sessions_) s->stop();
    sessions_.push_back(std::make_unique<TestSession>(std::move(c)));
    TestSession& s = *sessions_.back();
    s.stored_state = std::move(stored_state);
    s.set_status_mask(0b101);
    s.start();
    return s;
  }

  // The counter makes every name new on the shared service. The capital E lets tests check that
  // the stored name is lowered.
  static std::u16string unique_user(const std::string& prefix) {
    static std::atomic<int> next{0};
    return widen(prefix + "-" + std::to_string(++next) + "@Example.com");
  }
  /// An account made by the operator command.
  static std::u16string add_user(const std::string& prefix, const std::string& password) {
    const std::u16string user = unique_user(prefix);
    const tovr::test::CommandResult r = tovr::test::run_program(
        tovr::test::service_binary(),
        {"adduser", "--data-dir", running_->dir.file("data"), to_system_utf8(user)},
        password + "\n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return user;
  }

  /// A session signed up to a new account.
  TestSession& signed_up_session(const std::u16string& user, const std::u16string& password) {
    TestSession& s = new_session();
    s.start_signup(user, password);
    EXPECT_EQ(s.wait_task_end(0), status::kFinished) << to_system_utf8(s.error(0).full_text());
    EXPECT_TRUE(s.signed_in());
    return s;
  }

  static inline Running* running_ = nullptr;
  tovr::test::ClockCorrectionGuard no_correction_;
  std::vector<std::unique_ptr<TestSession>> sessions_;
};

TEST_F(SessionService, SignUpCreatesTheAccountAndConnects) {
  const std::u16string user = unique_user("signup");
  TestSession& s = new_session();
  s.start_signup(user, u"first-pass");
  ASSERT_EQ(s.wait_task_end(0), status::kFinished) << to_system_utf8(s.error(0).full_text());

  // Status codes of thread 0 in order; with the three progress texts below they show signing up,
  // connecting, then finishing.
  EXPECT_EQ(s.status_codes(0), (std::vector<int>{0, 1, 1, 2, 1, 3}));
  EXPECT_EQ(s.progress_texts(0),
            (std::vector<std::u16string>{u"Signing up...", u"Connecting...", u"Connected"}));
  const JsonObject& a = s.auth_state();
  EXPECT_EQ(a.get_text(u"username"), ascii_lower(user));
  EXPECT_FALSE(a.get_text(u"userid").empty());
  // Both session and authkey are 64 characters long.
  EXPECT_EQ(a.get_text(u"session").size(), 64u);
  EXPECT_EQ(a.get_text(u"authkey").size(), 64u);
  // The token starts with Client, the session and a comma.
  EXPECT_TRUE(a.get_text(u"auth_token").starts_with(u"Client " + a.get_text(u"session") + u","));
  // A new account starts with an empty server database: size 0 and dbv_server 0.
  EXPECT_EQ(a.get_text(u"sdb_size"), u"0");
  EXPECT_EQ(s.dbv_server(), 0);
  EXPECT_TRUE(s.questions.empty());

  // The new account is persisted at the next save.
  s.save_auth_state_now();
  ASSERT_FALSE(s.saved_states.empty());
  JsonObject saved;
  saved.parse_json(s.saved_states.back());
  EXPECT_EQ(saved.get_text(u"userid"), a.get_text(u"userid"));
  EXPECT_EQ(saved.get_text(u"auth_token"), a.get_text(u"auth_token"));

  // The same name cannot be taken twice.
  TestSession& again = new_session();
  again.start_signup(user, u"other-pass");
  EXPECT_EQ(again.wait_task_end(0), status::kFailed);
  EXPECT_EQ(describe(again.error(0)), "ServiceError/AccountExists");
  EXPECT_FALSE(again.signed_in());
}

TEST_F(SessionService, SignInAsksForCredentials) {
  const std::u16string user = add_user("signin", "right-pass");
  struct Case {
    const char* what;
    std::deque<Answer> answers;
    int end;
    std::size_t questions;
  };
  // Each wrong answer adds a question, so every case asks one or two questions.
  const Case cases[] = {
      {"right password", {{Answer::kCredentials, user, u"right-pass"}}, status::kFinished, 1},
      {"wrong, then right",
       {{Answer::kCredentials, user, u"wrong-pass"}, {Answer::kCredentials, user, u"right-pass"}},
       status::kFinished,
       2},
      {"canceled", {Answer::cancel()}, status::kCanceled, 1},
      {"wrong, then canceled",
       {{Answer::kCredentials, user, u"wrong-pass"}, Answer::cancel()},
       status::kCanceled,
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestSession& s = new_session();
    s.login_answers = c.answers;
    s.start_login();
    ASSERT_EQ(s.wait_task_end(0), c.end) << to_system_utf8(s.error(0).full_text());
    const auto questions = s.questions_of(u"login");
    ASSERT_EQ(questions.size(), c.questions);
    // The first question is always empty and not marked as following a failed log-in.
    EXPECT_EQ(
        questions[0],
        (JsonObject{{u"username", u""}, {u"password", u""}, {u"last_login_failed", u"false"}}));
    // The question after a wrong password comes marked as failed and pre-filled with the user who
    // tried.
    if (c.questions > 1) {
      EXPECT_TRUE(questions[1].get_bool(u"last_login_failed"));
      EXPECT_EQ(questions[1].get_text(u"username"), user);
    }
    const std::vector<int> codes = s.status_codes(0);
    if (c.end == status::kFinished) {
      EXPECT_TRUE(s.signed_in());
      // Compared with sign-up's {0, 1, 1, 2, 1, 3}, one code 1 fewer.
      EXPECT_EQ(codes, (std::vector<int>{0, 1, 2, 1, 3}));
      EXPECT_TRUE(s.error(0).is_empty());
    } else {
      // Canceled, not failed: no status 4, and nothing of an account stored.
      EXPECT_EQ(codes, (std::vector<int>{0, 1, 5}));
      EXPECT_EQ(describe(s.error(0)), "OperationCanceled");
      EXPECT_FALSE(s.signed_in());
      EXPECT_FALSE(s.auth_state().has(u"session"));
    }
  }
}

TEST_F(SessionService, AnotherAccountIsRefusedUntilSignedOff) {
  TestSession& first = signed_up_session(unique_user("first"), u"first-pass");
  const JsonObject first_state = first.auth_state();
  const std::u16string second_user = add_user("second", "second-pass");

  // Signing up to a new account while signed in.
  first.start_signup(unique_user("third"), u"third-pass");
  // Passing the current report count makes the wait skip the sign-up's own finished report.
  EXPECT_EQ(first.wait_task_end(0, first.statuses.size()), status::kFailed);
  EXPECT_EQ(describe(first.error(0)), "WalletError/AccountDifferent");
  EXPECT_EQ(first.error(0).message(), u"Entered Tovrin account is different from the current one");
  EXPECT_EQ(first.auth_state(), first_state);

  // Logging in as another account when the stored session has expired.
  first.save_auth_state_now();
  // The stale copy keeps the username and userid and replaces session and token, as an expired
  // stored session would look.
  JsonObject stale = first_state;
  stale.set_text(u"session", std::u16string(64, u'0'));
  stale.set_text(u"auth_token",
                 u"Client " + std::u16string(64, u'0') + u"," + std::u16string(64, u'1'));
  TestSession& returning = new_session(config(), stale.to_json());
  returning.login_answers = {{Answer::kCredentials, second_user, u"second-pass"}};
  returning.start_login();
  EXPECT_EQ(returning.wait_task_end(0), status::kFailed);
  EXPECT_EQ(describe(returning.error(0)), "WalletError/AccountDifferent");
  // The one question is pre-filled with the stored account's name; answering as the second user is
  // refused.
  ASSERT_EQ(returning.questions_of(u"login").size(), 1u);
  EXPECT_EQ(returning.questions_of(u"login")[0].get_text(u"username"),
            first_state.get_text(u"username"));
  // The refused log-in keeps the stored userid and the stale session.
  EXPECT_EQ(returning.auth_state().get_text(u"userid"), first_state.get_text(u"userid"));
  EXPECT_EQ(returning.auth_state().get_text(u"session"), stale.get_text(u"session"));
  // Start, one progress report, then the failed end.
  EXPECT_EQ(returning.status_codes(0), (std::vector<int>{0, 1, 4}));

  // Signed off, the other account is welcome.
  returning.sign_off(false);
  returning.login_answers = {{Answer::kCredentials, second_user, u"second-pass"}};
  returning.start_login();
  EXPECT_EQ(returning.wait_task_end(0, returning.statuses.size()), status::kFinished);
  EXPECT_EQ(returning.auth_state().get_text(u"username"), ascii_lower(second_user));
}

TEST_F(SessionService, SignOffEndsTheSessionAtTheService) {
  const std::u16string user = unique_user("ended");
  TestSession& first = signed_up_session(user, u"ended-pass");
  first.save_auth_state_now();
  const std::string state = first.saved_states.back();

  // Another wallet holding the same state connects without a question while the session lives...
  auto connect_with = [&](const std::string& stored) -> TestSession& {
    TestSession& s = new_session(config(), stored);
    s.start_login();  // no answers: a log-in question is canceled
    s.wait_task_end(0);
    return s;
  };
  TestSession& same = connect_with(state);
  EXPECT_EQ(same.status_codes(0).back(), status::kFinished);
  EXPECT_TRUE(same.questions_of(u"login").empty());
  // ... and the account's other devices keep theirs through a sign-off.
  TestSession& other = new_session();
  other.login_answers = {{Answer::kCredentials, user, u"ended-pass"}};
  other.start_login();
  ASSERT_EQ(other.wait_task_end(0), status::kFinished);
  other.save_auth_state_now();
  const std::string other_state = other.saved_states.back();

  // A wallet holding the first state signs off, and the test waits until its ending request is
  // done.
  TestSession& leaving = new_session(config(), state);
  leaving.sign_off(true);
  EXPECT_FALSE(leaving.signed_in());
  ASSERT_TRUE(wait_for_service_session_ends(30'000));

  // The ended session (and its token) is refused: the wallet has to log in again.
  TestSession& refused = connect_with(state);
  // The ended state now draws a question, which is canceled.
  EXPECT_EQ(refused.status_codes(0).back(), status::kCanceled);
  EXPECT_EQ(refused.questions_of(u"login").size(), 1u);
  // The other device's state still connects without asking.
  TestSession& kept = connect_with(other_state);
  EXPECT_EQ(kept.status_codes(0).back(), status::kFinished);
  EXPECT_TRUE(kept.questions_of(u"login").empty());
}

TEST_F(SessionService, SignOffKeepsEveryRecord) {
  // A wallet synced with an account: 80 committed records past the shared ids, 2 pending.
  DatabaseStore store;
  for (int p = 0; p < 3; ++p)
    store.list(kTypes, kCommitted).push_back("1,1,T" + std::to_string(p) + ",");
  for (int p = 0; p < 80; ++p)
    store.list(kRecords, kCommitted)
        .push_back("1," + hex_text(1) + ",0,,r" + std::to_string(p) + ",,");
  for (int p = 0; p < 2; ++p)
    store.list(kRecords, kPending)
        .push_back("1," + hex_text(2) + ",0,,local" + std::to_string(p) + ",,");
  store.version = 7;

  // Each pass signs up a new account over the same store contents.
  for (bool keep_data : {true, false}) {
    SCOPED_TRACE(keep_data ? "keeping data" : "dropping the account only");
    TestSession& s = signed_up_session(unique_user("signoff"), u"signoff-pass");
    tovr::test::MemoryFiles files;
    // The in-memory file holds the store under the key derived from master, the password that open
    // is given.
    files.files[u"w.db"] = {derive_key(u"master"), store};
    Ref<WalletDB> db = make_ref<WalletDB>(&s, &files);
    db->open(u"w.db", u"master");
    // Attached so that sign-off acts on this database.
    s.attach_database(db);
    // Record names kept as a multiset, so a lost or doubled record would change the result.
    auto names = [&] {
      std::multiset<std::u16string> out;
      for (std::int32_t id : db->ids(kRecords)) out.insert(db->get_record(id)->name());
      return out;
    };
    const auto before = names();
    // 80 committed plus 2 pending.
    ASSERT_EQ(before.size(), 82u);

    s.sign_off(keep_data);
    EXPECT_FALSE(s.signed_in());
    JsonObject saved;
    saved.parse_json(s.saved_states.back());
    EXPECT_FALSE(saved.has(u"userid"));
    EXPECT_FALSE(saved.has(u"auth_token"));

    EXPECT_EQ(names(), before);
    // With keep_data true, 16 of the 80 committed records become pending (64 + 18 = 82). Without
    // it the lists stay at 80 and 2. The names are the same either way.
    EXPECT_EQ(db->store().list(kRecords, kCommitted).size(), keep_data ? 64u : 80u);
    EXPECT_EQ(db->store().list(kRecords, kPending).size(), keep_data ? 18u : 2u);
    // The in-memory file matches the current store, and nothing is left unsaved.
    EXPECT_EQ(files.files[u"w.db"].store, db->store());  // saved as it is now
    EXPECT_FALSE(db->is_dirty());
    s.stop();
  }
}

// No account is made: the check and the download both run on thread 2 without one.
TEST_F(SessionService, UpdateCheckAndVerifiedDownload) {
  tovr::test::TempDir downloads;
  TestSession& s = new_session();
  s.check_new_version(7);
  ASSERT_EQ(s.wait_task_end(2), status::kFinished) << to_system_utf8(s.error(2).full_text());
  ASSERT_EQ(s.version_checks.size(), 1u);
  const auto& check = s.version_checks[0];
  EXPECT_EQ(check.version, u"1.2.3");
  // The image URL is the service URL, then /updates/, then the installer name.
  EXPECT_EQ(check.image_url, widen(running_->process.url()) + u"/updates/" + widen(kInstallerName));
  EXPECT_NE(check.updated_at, 0u);
  EXPECT_EQ(check.cookie, 7);
  EXPECT_EQ(s.progress_texts(2), std::vector<std::u16string>{u"Checking update..."});
  // No account was needed or asked for.
  EXPECT_TRUE(s.questions.empty());
  EXPECT_TRUE(s.auth_state().empty());

  const std::size_t from = s.statuses.size();
  // {{name}} becomes the installer name taken from the URL; temp is the folder given for the
  // unfinished download.
  s.download_update(check.image_url, downloads.file16("{{name}}"), downloads.file16("temp"), 0);
  ASSERT_EQ(s.wait_task_end(2, from), status::kFinished) << to_system_utf8(s.error(2).full_text());
  ASSERT_EQ(s.downloads.size(), 1u);
  EXPECT_EQ(s.downloads[0].file_path, downloads.file16(kInstallerName));
  EXPECT_EQ(s.downloads[0].content_type, u"application/octet-stream");
  EXPECT_EQ(s.downloads[0].cookie, 0);
  EXPECT_EQ(tovr::test::read_file(downloads.file(kInstallerName)), running_->installer_bytes);
  const std::u16string size =
      to_decimal(static_cast<std::uint32_t>(running_->installer_bytes.size()));
  // The last report is the end, so the one before it is the final progress: for 20,000 bytes,
  // Downloading (20000/20000).
  const StatusReport last_progress = s.statuses[s.statuses.size() - 2];
  EXPECT_EQ(last_progress,
            (StatusReport{2, 1, u"Downloading (" + size + u"/" + size + u")", 1024}));
  // Status reports of thread 2 are the update's own: none went to thread 0.
  EXPECT_TRUE(s.status_codes(0).empty());
}

TEST_F(SessionService, UnverifiedImageIsRefusedAndRemoved) {
  const std::string installer = running_->updates + "/" + kInstallerName;
  struct Case {
    const char* what;
    std::u16string public_key;
    bool check_first;
    bool tamper;
  };
  // Three cases check first and then fail verification: wrong key, no key, changed bytes. The
  // third case downloads by URL with no check before it.
  const Case cases[] = {
      {"verified with another key", running_->other_key, true, false},
      {"no public key configured", u"", true, false},
      {"no check promised the image", running_->public_key, false, false},
      {"image changed on the service", running_->public_key, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tovr::test::TempDir downloads;
    TestSession& s = new_session(config(c.public_key));
    // Built by hand; replaced by the check's URL when a check runs.
    std::u16string url = widen(running_->process.url()) + u"/updates/" + widen(kInstallerName);
    if (c.check_first) {
      s.check_new_version(0);
      ASSERT_EQ(s.wait_task_end(2), status::kFinished);
      url = s.version_checks.at(0).image_url;
    }
    if (c.tamper) {
      std::string changed = running_->installer_bytes;  // same size: the service still serves it
      // Flips one bit of the middle byte, so the size still matches and only the hash differs.
      changed[changed.size() / 2] ^= 0x20;
      tovr::test::write_file(installer, changed);
    }
    const std::size_t from = s.statuses.size();
    s.download_update(url, downloads.file16("{{name}}"), downloads.file16("temp"), 0);
    EXPECT_EQ(s.wait_task_end(2, from), status::kFailed);
    EXPECT_EQ(describe(s.error(2)), "WalletError/InvalidUpdateImage");
    EXPECT_TRUE(s.downloads.empty());
    // The refused image is not left under its name.
    EXPECT_FALSE(file::file_exists(downloads.file16(kInstallerName)));
    // Put back so later cases and tests get the published bytes.
    if (c.tamper) tovr::test::write_file(installer, running_->installer_bytes);
  }
}

}  // namespace
}  // namespace tovr::wallet::test
