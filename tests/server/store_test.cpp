/*
 * Tests SqliteStore against a fresh data folder in each test: file permissions, accounts whose ids
 * are never reused, sessions kept per account by most recent use, tokens tied to sessions,
 * purging, the versioned per-account copy read in chunks, and id counters claimed in ranges. Some
 * tests open the folder a second time to show that changes reach disk, and two run eight threads
 * to show that only one conflicting write succeeds.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>
#include <vector>

#include "server/secrets.h"
#include "server/sqlite_store.h"
#include "support/temp_dir.h"

namespace tovr::server {
namespace {

class StoreTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  // Must stay declared after dir: members are built in declaration order, and the store opens a
  // path inside dir.
  SqliteStore store{dir.file("data")};

  std::int64_t account(const std::string& name) {
    return store.create_account(name, "$argon2id$hash", 1000).value();
  }
  SessionRecord session(std::int64_t account_id, const std::string& id, std::int64_t used) {
    // The id is stored only as its secret_hash, and the last two fields both get the given time.
    // Each session is created with a limit of 3 per account.
    SessionRecord s{secret_hash(id), account_id, "key-" + id, used, used};
    store.create_session(s, 3);
    return s;
  }
};

TEST_F(StoreTest, FilesAreOwnerOnly) {
  struct stat st {};
  ASSERT_EQ(::stat(store.path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(dir.file("data").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(StoreTest, AccountsAndIdsThatAreNeverReused) {
  std::int64_t a = account("a@example.com");
  std::int64_t b = account("b@example.com");
  EXPECT_NE(a, b);
  EXPECT_FALSE(store.create_account("a@example.com", "x", 1).has_value());
  ASSERT_TRUE(store.find_account("a@example.com"));
  EXPECT_EQ(store.find_account("a@example.com")->id, a);
  EXPECT_FALSE(store.find_account("c@example.com"));
  EXPECT_TRUE(store.delete_account("b@example.com"));
  EXPECT_FALSE(store.delete_account("b@example.com"));
  // The new b gets a larger id than the deleted one, so ids are not reused.
  EXPECT_GT(account("b@example.com"), b);
}

TEST_F(StoreTest, DeletingAnAccountTakesItsSessionsTokensAndCopy) {
  std::int64_t a = account("a@example.com");
  std::int64_t keep = account("keep@example.com");
  SessionRecord s = session(a, "s1", 100);
  SessionRecord other = session(keep, "s2", 100);
  store.create_token(secret_hash("t1"), s.id_hash, 5000);
  ASSERT_TRUE(store.replace_copy(a, 0, "copy", 100));
  ASSERT_TRUE(store.replace_copy(keep, 0, "kept", 100));
  ASSERT_TRUE(store.delete_account("a@example.com"));
  EXPECT_FALSE(store.find_session(s.id_hash));
  EXPECT_FALSE(store.find_token(secret_hash("t1")));
  EXPECT_EQ(store.copy_info(a), CopyInfo{});
  EXPECT_TRUE(store.find_session(other.id_hash));
  // 4 is the length of "kept"; the other account's copy is untouched.
  EXPECT_EQ(store.copy_info(keep).size, 4);
}

TEST_F(StoreTest, SessionsKeepTheMostRecentlyUsed) {
  std::int64_t a = account("a@example.com");
  SessionRecord s1 = session(a, "s1", 100);
  SessionRecord s2 = session(a, "s2", 200);
  SessionRecord s3 = session(a, "s3", 300);
  store.touch_session(s1.id_hash, 400);      // s1 is now the most recent
  // Before s4, the use times are s1=400, s2=200 and s3=300, so with a limit of 3 the least
  // recently used session, s2, is dropped.
  SessionRecord s4 = session(a, "s4", 500);  // keeps 3: s2 goes
  EXPECT_TRUE(store.find_session(s1.id_hash));
  EXPECT_FALSE(store.find_session(s2.id_hash));
  EXPECT_TRUE(store.find_session(s3.id_hash));
  ASSERT_TRUE(store.find_session(s4.id_hash));
  EXPECT_EQ(store.find_session(s4.id_hash)->authkey, "key-s4");
  EXPECT_EQ(store.find_session(s1.id_hash)->last_used, 400);
  store.touch_session(s1.id_hash, 300);  // never backwards
  EXPECT_EQ(store.find_session(s1.id_hash)->last_used, 400);

  // A new password ends every session.
  ASSERT_TRUE(store.set_password("a@example.com", "$argon2id$new"));
  EXPECT_FALSE(store.find_session(s1.id_hash));
  EXPECT_EQ(store.find_account("a@example.com")->password_hash, "$argon2id$new");
  EXPECT_FALSE(store.set_password("x@example.com", "h"));
}

TEST_F(StoreTest, DeletingASessionTakesItsTokensAndNothingElse) {
  std::int64_t a = account("a@example.com");
  SessionRecord ended = session(a, "ended", 100);
  SessionRecord other = session(a, "other", 100);
  store.create_token(secret_hash("t-ended-1"), ended.id_hash, 5000);
  store.create_token(secret_hash("t-ended-2"), ended.id_hash, 5000);
  store.create_token(secret_hash("t-other"), other.id_hash, 5000);
  EXPECT_TRUE(store.delete_session(ended.id_hash));
  EXPECT_FALSE(store.find_session(ended.id_hash));
  EXPECT_FALSE(store.find_token(secret_hash("t-ended-1")));
  EXPECT_FALSE(store.find_token(secret_hash("t-ended-2")));
  EXPECT_TRUE(store.find_session(other.id_hash));
  EXPECT_TRUE(store.find_token(secret_hash("t-other")));
  EXPECT_TRUE(store.find_account("a@example.com"));
  EXPECT_FALSE(store.delete_session(ended.id_hash));  // already gone
  // Ended for good, also for a connection opened after the change.
  SqliteStore reopened(dir.file("data"));
  EXPECT_FALSE(reopened.find_token(secret_hash("t-ended-1")));
  EXPECT_TRUE(reopened.find_token(secret_hash("t-other")));
}

TEST_F(StoreTest, PurgeDropsExpiredTokensAndIdleSessions) {
  std::int64_t a = account("a@example.com");
  SessionRecord idle = session(a, "idle", 100);
  SessionRecord busy = session(a, "busy", 900);
  store.create_token(secret_hash("old"), busy.id_hash, 1000);
  store.create_token(secret_hash("new"), busy.id_hash, 2000);
  store.create_token(secret_hash("idle-token"), idle.id_hash, 5000);
  // With now=1000 and an idle limit of 500, the idle session (last used 100, before 500) goes
  // along with its token, even though that token lasts until 5000. The token that expires at
  // exactly 1000 is dropped, and the busy session (900) stays.
  store.purge_expired(1000, 500);
  EXPECT_FALSE(store.find_session(idle.id_hash));
  EXPECT_FALSE(store.find_token(secret_hash("idle-token")));
  EXPECT_FALSE(store.find_token(secret_hash("old")));
  ASSERT_TRUE(store.find_token(secret_hash("new")));
  EXPECT_EQ(store.find_token(secret_hash("new"))->session_hash, busy.id_hash);
}

TEST_F(StoreTest, CopyVersionsAndChunks) {
  std::int64_t a = account("a@example.com");
  EXPECT_EQ(store.copy_info(a), CopyInfo{});
  EXPECT_EQ(store.read_copy(a, 0, 0, 10), std::string());
  // The second argument is the version the caller expects to replace; 0 means there is no copy
  // yet. The result is {version, modified, size}.
  auto first = store.replace_copy(a, 0, "0123456789", 1000);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, (CopyInfo{1, 1000, 10}));
  EXPECT_FALSE(store.replace_copy(a, 0, "stale", 1100));  // based on an older copy
  // The clock went back: modified does not.
  auto second = store.replace_copy(a, 1, "abcdefghijklmnopqrstuvwxyz", 900);
  ASSERT_TRUE(second);
  // The version goes up to 2 and the size to 26, but modified stays at 1000 even though 900 was
  // passed.
  EXPECT_EQ(*second, (CopyInfo{2, 1000, 26}));
  EXPECT_EQ(store.copy_info(a), *second);

  EXPECT_EQ(store.read_copy(a, 2, 0, 5), "abcde");
  // Only 2 of 26 bytes remain after offset 24. An offset at or past the end gives an empty string,
  // while a version that is not current gives no value.
  EXPECT_EQ(store.read_copy(a, 2, 24, 5), "yz");
  EXPECT_EQ(store.read_copy(a, 2, 26, 5), "");
  EXPECT_EQ(store.read_copy(a, 2, 100, 5), "");
  EXPECT_FALSE(store.read_copy(a, 1, 0, 5));  // that version is gone
}

TEST_F(StoreTest, CountersStartAt65AndGiveEachIdOnce) {
  std::int64_t a = account("a@example.com");
  EXPECT_EQ(store.counters(a), (Counters{65, 65}));
  // IdClaim seems to hold start and count for types, then for records. A claim whose start is
  // below its counter is refused, and a successful claim moves the counter to start+count. For
  // example, {70,1,100,10} turns {70,100} into {71,110}.
  struct Case {
    const char* name;
    IdClaim claim;
    std::optional<Counters> answer;
  } cases[] = {
      {"types only", {65, 5, 0, 0}, Counters{70, 65}},
      {"a kind with count 0 is not checked", {1, 0, 65, 35}, Counters{70, 100}},
      {"types already given out", {65, 2, 100, 1}, std::nullopt},
      {"records already given out", {70, 1, 65, 3}, std::nullopt},
      {"both from the counters", {70, 1, 100, 10}, Counters{71, 110}},
      {"nothing claimed", {0, 0, 0, 0}, Counters{71, 110}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Counters before = store.counters(a);
    EXPECT_EQ(store.claim_ids(a, c.claim), c.answer);
    // A refused claim leaves both counters as they were.
    EXPECT_EQ(store.counters(a), c.answer.value_or(before));
  }
}

TEST_F(StoreTest, OnlyOneOfConcurrentClaimsOfTheSameIdsWins) {
  std::int64_t a = account("a@example.com");
  std::atomic<int> won{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      // Every thread asks for type 65 and records 65–66. Exactly one wins, which leaves the
      // counters at {66,67}.
      if (store.claim_ids(a, IdClaim{65, 1, 65, 2})) ++won;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(won.load(), 1);
  EXPECT_EQ(store.counters(a), (Counters{66, 67}));
}

TEST_F(StoreTest, ContentSurvivesReopening) {
  std::int64_t a = account("a@example.com");
  ASSERT_TRUE(store.replace_copy(a, 0, std::string(100000, 'q'), 5));
  ASSERT_TRUE(store.claim_ids(a, IdClaim{65, 15, 65, 25}));
  SqliteStore again(dir.file("data"));
  EXPECT_EQ(again.copy_info(a), (CopyInfo{1, 5, 100000}));
  EXPECT_EQ(again.read_copy(a, 1, 99990, 100), std::string(10, 'q'));
  // 65+15 gives 80 and 65+25 gives 90.
  EXPECT_EQ(again.counters(a), (Counters{80, 90}));
}

TEST_F(StoreTest, OnlyOneOfConcurrentReplacementsWins) {
  std::int64_t a = account("a@example.com");
  ASSERT_TRUE(store.replace_copy(a, 0, "base", 1));
  std::atomic<int> won{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      // Every writer expects version 1, so only the first to commit makes version 2 and the other
      // seven are refused.
      if (store.replace_copy(a, 1, "writer " + std::to_string(i), 2)) ++won;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(won.load(), 1);
  EXPECT_EQ(store.copy_info(a).version, 2u);
}

}  // namespace
}  // namespace tovr::server
