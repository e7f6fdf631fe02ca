// The session and its threads without the service: hand-over, abandon, questions, routing of
// status reports, the tick schedule and the persisted account state.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <thread>
#include <utility>

#include "core/clock.h"
#include "core/file.h"
#include "service/network_state.h"
#include "session/idle_net_thread.h"
#include "session/session.h"
#include "session_test_support.h"
#include "support/adjust_time_guard.h"
#include "support/event.h"
#include "support/fake_clock.h"
#include "support/http_server.h"
#include "support/network_state_guard.h"
#include "support/process_state.h"

namespace tovr::wallet::test {
namespace {

class SessionThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    session.set_status_mask(0b101);
    session.drain_only_on_wake = true;  // every message must announce itself
    session.start();
  }
  void TearDown() override {
    session.stop();
    finish_threads();
  }

  /// Every thread of the session runs task.
  void script(ScriptedThread::Task task) {
    session.thread_factory = [task](Session& s, int index) {
      return new ScriptedThread(s, index, task);
    };
  }

  TestSession session;
};

// A task's parameters (a sign-up's password) and the proxy credentials its client used are gone
// from the worker once the task has ended, however it ended.
TEST_F(SessionThreads, ATaskForgetsItsSecretsWhenItEnds) {
  ScriptedThread* worker = nullptr;
  std::u16string password_seen;
  bool fail = false;
  script([&](ScriptedThread& t, const std::u16string&) {
    worker = &t;
    password_seen = t.task_parameters().get_text(u"password");
    t.set_proxy_credentials(u"dTpw");
    if (fail) throw WalletError(u"InvalidDatabase");
  });
  for (bool failing : {false, true}) {
    SCOPED_TRACE(failing ? "failed" : "finished");
    fail = failing;
    const std::size_t from = session.statuses.size();
    session.start_task(0, u"work", {{u"password", u"secret"}});
    EXPECT_EQ(session.wait_task_end(0, from), failing ? 4 : 3);
    EXPECT_EQ(password_seen, u"secret");
    ASSERT_NE(worker, nullptr);
    EXPECT_TRUE(worker->task_parameters().empty());
    EXPECT_TRUE(worker->proxy_credentials().empty());
  }
}

TEST_F(SessionThreads, TaskOutcomesBecomeStatusReportsAndErrors) {
  struct Case {
    const char* what;
    std::function<void()> body;
    std::vector<int> statuses;
    std::string error;  // "" = none
  };
  const Case cases[] = {
      {"finished", [] {}, {0, 1, 3}, ""},
      {"failed",
       [] { throw WalletError(u"InvalidDatabase"); },
       {0, 1, 4},
       "WalletError/InvalidDatabase"},
      {"canceled", [] { throw OperationCanceled(); }, {0, 1, 5}, "OperationCanceled"},
      {"standard exception", [] { throw std::runtime_error("bad"); }, {0, 1, 4}, "StdError"},
  };
  const Case* current = nullptr;
  script([&](ScriptedThread& t, const std::u16string&) {
    t.progress(u"Working", 512);
    current->body();
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    current = &c;
    const std::size_t from = session.statuses.size();
    session.start_task(0, u"work", {});
    EXPECT_EQ(session.wait_task_end(0, from), c.statuses.back());
    EXPECT_EQ(session.status_codes(0, from), c.statuses);
    EXPECT_EQ(session.statuses[from + 1], (StatusReport{0, 1, u"Working", 512}));
    EXPECT_EQ(session.error(0).is_empty() ? "" : describe(session.error(0)), c.error);
  }
  // One thread served every task: a failed task does not end it.
  EXPECT_EQ(AsyncThread::live_count(), 1u);
}

TEST_F(SessionThreads, ThreadOneReportsNeverReachOnStatus) {
  for (std::uint32_t mask : {1u, 5u}) {
    SCOPED_TRACE(mask);
    session.set_status_mask(mask);
    script([](ScriptedThread& t, const std::u16string&) { t.progress(u"step", -1); });
    for (int index : {0, 1, 2}) session.start_task(index, u"work", {});
    ASSERT_TRUE(session.pump_until([&] {
      return !session.thread_busy(0) && !session.thread_busy(1) && !session.thread_busy(2) &&
             MainThread::instance().queue().size() == 0;
    }));
    for (const StatusReport& s : session.statuses) {
      EXPECT_NE(s.index, 1);
      EXPECT_TRUE(mask & (1u << s.index));
    }
    EXPECT_FALSE(session.statuses.empty());
    session.statuses.clear();
  }
}

TEST_F(SessionThreads, SecondQuestionIsCanceledWhileOneIsOpen) {
  std::atomic<int> asked{0};
  JsonObject answers[3];
  std::string outcomes[3];
  script([&](ScriptedThread& t, const std::u16string&) {
    JsonObject q{{u"username", u"who"}, {u"password", u""}};
    ++asked;
    try {
      t.ask_user(u"login", q);
      answers[t.index()] = q;
      outcomes[t.index()] = "answered";
    } catch (const OperationCanceled&) {
      outcomes[t.index()] = "canceled";
      throw;
    }
  });
  session.login_answers = {Answer::hold()};
  session.start_task(0, u"ask", {});
  session.start_task(2, u"ask", {});
  // Both questions are in the queue before the user-interface side looks at either.
  ASSERT_TRUE(session.wait_without_draining([&] {
    return session.thread(0)->pending_message() && session.thread(2)->pending_message();
  }));
  ASSERT_TRUE(session.pump_until(
      [&] { return session.status_codes(0).size() + session.status_codes(2).size() >= 3; }));
  ASSERT_EQ(session.questions.size(), 1u);  // the first question only
  const int first = session.status_codes(0).size() == 1 ? 0 : 2;
  const int second = 2 - first;
  EXPECT_EQ(session.status_codes(second), (std::vector<int>{0, 5}));
  EXPECT_EQ(session.status_codes(first), (std::vector<int>{0}));

  session.answer_login(u"me@example.com", u"secret");
  EXPECT_EQ(session.wait_task_end(first), status::kFinished);
  EXPECT_EQ(outcomes[first], "answered");
  EXPECT_EQ(outcomes[second], "canceled");
  EXPECT_EQ(answers[first].get_text(u"username"), u"me@example.com");
  EXPECT_EQ(answers[first].get_text(u"password"), u"secret");
  EXPECT_FALSE(answers[first].has(u"type"));
  EXPECT_EQ(asked.load(), 2);
}

TEST_F(SessionThreads, QuestionsReachTheirOperations) {
  struct Case {
    const char* what;
    std::u16string type;
    JsonObject fields;
    std::function<void(TestSession&)> setup;
    std::size_t questions;  // how many reached the session's operations
    std::string outcome;
  };
  const Case cases[] = {
      {"server message answered ok",
       u"server_message",
       {{u"reason", u"R"},
        {u"title", u"T"},
        {u"message", u"M"},
        {u"action0", u"OK$OK"},
        {u"action1", u"Visit$Visit@https://example.com"},
        {u"action3", u"unreachable"}},
       [](TestSession& s) { s.server_message_ok = true; },
       1,
       "answered"},
      {"server message dismissed",
       u"server_message",
       {{u"reason", u"R"}},
       [](TestSession& s) { s.server_message_ok = false; },
       1,
       "OperationCanceled"},
      {"proxy question without a user interface",
       u"proxy_auth",
       {{u"username", u"u"}, {u"password", u""}},
       [](TestSession&) {},
       1,
       "HttpProxyError/AuthRequired"},
      {"proxy question answered",
       u"proxy_auth",
       {{u"username", u"u"}, {u"password", u""}},
       [](TestSession& s) {
         s.proxy_answers = std::deque<Answer>{{Answer::kCredentials, u"p", u"q"}};
       },
       1,
       "answered"},
      {"log-in question canceled",
       u"login",
       {{u"username", u""}, {u"password", u""}},
       [](TestSession& s) { s.login_answers = {Answer::cancel()}; },
       1,
       "OperationCanceled"},
      {"unknown question", u"something_else", {}, [](TestSession&) {}, 0, "OperationCanceled"},
  };
  const Case* current = nullptr;
  std::string outcome;
  JsonObject answered;
  script([&](ScriptedThread& t, const std::u16string&) {
    JsonObject q = current->fields;
    try {
      t.ask_user(current->type, q);
      outcome = "answered";
      answered = q;
    } catch (const Exception& e) {
      outcome = describe(e);
    }
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    current = &c;
    session.questions.clear();
    session.proxy_answers.reset();
    c.setup(session);
    const std::size_t from = session.statuses.size();
    session.start_task(0, u"ask", {});
    ASSERT_EQ(session.wait_task_end(0, from), status::kFinished);
    EXPECT_EQ(outcome, c.outcome);
    ASSERT_EQ(session.questions.size(), c.questions);
    if (c.questions) {
      EXPECT_EQ(session.questions[0].type, c.type);
    }
  }
  // The server message reached show_server_message with its actions up to the first gap.
  session.questions.clear();
  current = &cases[0];
  session.server_message_ok = true;
  session.start_task(0, u"ask", {});
  ASSERT_EQ(session.wait_task_end(0, session.statuses.size()), status::kFinished);
  ASSERT_EQ(session.questions.size(), 1u);
  const JsonObject& shown = session.questions[0].fields;
  EXPECT_EQ(shown.get_text(u"reason"), u"R");
  EXPECT_EQ(shown.get_text(u"action1"), u"Visit$Visit@https://example.com");
  EXPECT_FALSE(shown.has(u"action2"));
  EXPECT_FALSE(shown.has(u"action3"));
}

TEST_F(SessionThreads, BusyThreadIsAbandonedAfterOneSecondAndTheNewTaskRuns) {
  tovr::test::Event release;
  std::atomic<int> blocked_ends{0};
  std::vector<std::u16string> ran;
  std::mutex ran_mutex;
  script([&](ScriptedThread&, const std::u16string& name) {
    {
      std::lock_guard lock(ran_mutex);
      ran.push_back(name);
    }
    if (name == u"block") {
      release.wait_for(60s);  // deaf to cancellation, as a request stuck in the network
      ++blocked_ends;
    }
  });
  session.start_task(0, u"block", {});
  ASSERT_TRUE(session.pump_until([&] { return session.status_codes(0) == std::vector<int>{0}; }));
  AsyncThread* const blocked = session.thread(0);

  const auto before = std::chrono::steady_clock::now();
  session.start_task(0, u"next", {});
  const auto waited = std::chrono::steady_clock::now() - before;
  EXPECT_GE(waited, 1000ms);  // the hand-over, then a full second for the cancel
  // Abandoning reported status 5 at once, straight to on_status.
  EXPECT_EQ(session.status_codes(0), (std::vector<int>{0, 5}));
  EXPECT_NE(session.thread(0), blocked);
  EXPECT_EQ(AsyncThread::live_count(), 2u);

  EXPECT_EQ(session.wait_task_end(0, 2), status::kFinished);
  EXPECT_EQ(session.status_codes(0), (std::vector<int>{0, 5, 0, 3}));

  // The detached thread finishes its blocking work, finds no session and ends, and nothing it
  // reports reaches the session any more.
  release.set();
  ASSERT_TRUE(AsyncThread::wait_until_at_most(1, 30'000));
  MainThread::instance().drain();
  EXPECT_EQ(blocked_ends.load(), 1);
  EXPECT_EQ(session.status_codes(0), (std::vector<int>{0, 5, 0, 3}));
  std::lock_guard lock(ran_mutex);
  EXPECT_EQ(ran, (std::vector<std::u16string>{u"block", u"next"}));
}

TEST_F(SessionThreads, CanceledTaskEndingLateLeavesTheNewTasksErrorAlone) {
  script([](ScriptedThread& t, const std::u16string& name) {
    if (name == u"spin") {
      for (;;) {  // works in small steps and stops at the first cancel
        t.check_canceled();
        std::this_thread::sleep_for(5ms);
      }
    }
    if (name == u"fail") throw WalletError(u"InvalidDatabase");
  });
  struct Case {
    std::u16string next;
    int end;
    std::string error;
  };
  const Case cases[] = {
      {u"quick", status::kFinished, ""},
      {u"fail", status::kFailed, "WalletError/InvalidDatabase"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(to_system_utf8(c.next));
    const std::size_t from = session.statuses.size();
    session.start_task(0, u"spin", {});
    ASSERT_TRUE(
        session.pump_until([&] { return session.status_codes(0, from) == std::vector<int>{0}; }));
    AsyncThread* const thread = session.thread(0);
    // The hand-over times out, the cancel stops "spin" within the grace time and the thread is
    // kept; its report of the canceled task arrives only after the new task was handed over.
    session.start_task(0, c.next, {});
    EXPECT_EQ(session.thread(0), thread);
    ASSERT_TRUE(session.pump_until([&] { return session.status_codes(0, from).size() >= 4; }));
    EXPECT_EQ(session.status_codes(0, from), (std::vector<int>{0, 5, 0, c.end}));
    EXPECT_EQ(session.error(0).is_empty() ? "" : describe(session.error(0)), c.error);
  }
}

TEST_F(SessionThreads, AbandonAnswersAnOpenQuestionAndKeepsTheThread) {
  std::string outcome;
  script([&](ScriptedThread& t, const std::u16string&) {
    JsonObject q{{u"username", u""}, {u"password", u""}};
    try {
      t.ask_user(u"login", q);
      outcome = "answered";
    } catch (const OperationCanceled&) {
      outcome = "canceled";
      throw;
    }
  });
  session.login_answers = {Answer::hold()};
  session.start_task(0, u"ask", {});
  ASSERT_TRUE(session.pump_until([&] { return session.questions.size() == 1; }));
  AsyncThread* const thread = session.thread(0);
  session.abandon_thread(0);
  EXPECT_EQ(session.wait_task_end(0), status::kCanceled);
  EXPECT_EQ(outcome, "canceled");
  EXPECT_EQ(session.thread(0), thread);
  EXPECT_EQ(describe(session.error(0)), "OperationCanceled");
}

TEST_F(SessionThreads, UnknownCallsFailTheWorker) {
  std::string outcome;
  script([&](ScriptedThread& t, const std::u16string& name) {
    JsonObject data;
    try {
      t.call(name, &data);
      outcome = "served";
    } catch (const Exception& e) {
      outcome = describe(e);
    }
  });
  struct Case {
    int index;
    std::u16string call;
    std::string outcome;
  };
  const Case cases[] = {
      {0, u"no_such_call", "InternalError"},
      {2, u"connected", "InternalError"},  // only thread 0 connects to the account
      {2, u"get_auth_info_token", "served"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(to_system_utf8(c.call));
    session.start_task(c.index, c.call, {});
    ASSERT_EQ(session.wait_task_end(c.index, session.statuses.size()), status::kFinished);
    EXPECT_EQ(outcome, c.outcome);
  }
  EXPECT_EQ(session.status_codes(2, 0), (std::vector<int>{0, 3, 0, 3}));
}

// ---- Registration with MainThread and the end of a session

/// Every task of session calls the user-interface thread once.
void script_one_call(TestSession& session) {
  session.thread_factory = [](Session& s, int index) {
    return new ScriptedThread(s, index, [](ScriptedThread& t, const std::u16string&) {
      JsonObject info;
      t.call(u"get_auth_info_token", &info);
    });
  };
}

TEST(SessionRegistration, NextStartedSessionTakesOverTheWakeUps) {
  MainThread& main = MainThread::instance();
  auto a = std::make_unique<TestSession>(), b = std::make_unique<TestSession>(),
       c = std::make_unique<TestSession>();
  for (TestSession* s : {a.get(), b.get(), c.get()}) {
    s->drain_only_on_wake = true;
    script_one_call(*s);
    s->start();
  }
  EXPECT_TRUE(main.is_registered(*a));
  b->stop();  // waiting, not registered: nothing changes
  EXPECT_TRUE(main.is_registered(*a));
  EXPECT_FALSE(main.is_entered(*b));
  a.reset();  // stops itself: c, the next one still started, is woken from now on
  EXPECT_TRUE(main.is_registered(*c));

  // A call of c's thread waits for the user-interface thread: only a wake gets it served.
  c->start_task(0, u"call", {});
  EXPECT_EQ(c->wait_task_end(0, 0, 10s), status::kFinished);
  c->stop();
  EXPECT_FALSE(main.is_entered(*c));
  b.reset();
  c.reset();
  finish_threads();
}

TEST(SessionRegistration, WaitingMessagesAreAnnouncedToTheNewRegisteredSession) {
  auto first = std::make_unique<TestSession>();
  TestSession second;
  first->start();
  second.drain_only_on_wake = true;
  second.start();
  ASSERT_TRUE(MainThread::instance().is_registered(*first));
  script_one_call(second);
  // The call is announced to first, which never drains; the hand-over announces it again.
  second.start_task(0, u"call", {});
  ASSERT_TRUE(first->wait_without_draining(
      [&] { return second.thread(0)->pending_message().has_value(); }));
  first.reset();
  EXPECT_EQ(second.wait_task_end(0, 0, 10s), status::kFinished);
  second.stop();
  finish_threads();
}

TEST(SessionLifetime, DestroyedWithoutStopWhileItsThreadPosts) {
  // Shared with the threads, which may outlive each round.
  auto posts = std::make_shared<std::atomic<int>>(0);
  for (int round = 0; round < 20; ++round) {
    auto s = std::make_unique<TestSession>();
    s->start();
    s->thread_factory = [posts](Session& session, int index) {
      return new ScriptedThread(session, index, [posts](ScriptedThread& t, const std::u16string&) {
        for (std::int32_t i = 0;; ++i) {  // until its session lets go of it
          t.progress(u"p", i);
          ++*posts;
        }
      });
    };
    const int before = posts->load();
    s->start_task(0, u"spam", {});
    ASSERT_TRUE(s->wait_without_draining([&] { return posts->load() > before; }));
    s.reset();  // while the thread keeps posting
    MainThread::instance().drain();
  }
  // The detached threads end at their next post; the queue is drained for those that wait for
  // room in it.
  while (!AsyncThread::wait_until_at_most(0, 20)) MainThread::instance().drain();
  MainThread::instance().drain();
  EXPECT_EQ(MainThread::instance().queue().size(), 0u);
}

TEST(SessionLifetime, AFailedStateSaveStillLetsGoOfTheWakeUps) {
  struct FailingSave : TestSession {
    bool fail = false;
    void save_auth_state(const std::string& text) override {
      if (std::exchange(fail, false)) throw file::FileError(u"settings", ENOSPC);
      TestSession::save_auth_state(text);
    }
  } s;
  s.start();
  s.fail = true;
  // A clock correction the stored state does not hold yet: stop has something to save.
  const tovr::test::ClockCorrectionGuard correction({5, 1});
  try {
    s.stop();
    ADD_FAILURE() << "the failed save was not reported";
  } catch (const Exception& e) {
    EXPECT_EQ(e.class_name(), u"FileError");
  }
  EXPECT_FALSE(MainThread::instance().is_entered(s));
}

TEST(SessionLifetime, DestroyingAStartedSessionIsCaughtInDebugBuilds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEBUG_DEATH(
      {
        Session s;
        s.start();
      },
      "stopped in its subclass destructor");
}

// ---- Persisted account state and the tick schedule

TEST(SessionState, StartRestoresAndSavingLeavesOutUnderscoreKeys) {
  struct Case {
    const char* what;
    std::string stored;
    clock::Correction correction;
    std::int32_t dbv_server, dbv_syncl;
    bool signed_in;
  };
  const Case cases[] = {
      {"nothing stored", "", {0, 0}, 0, 0, false},
      {"damaged", "{\"username\":", {0, 0}, 0, 0, false},
      {"an account",
       R"({"username":"a@example.com","userid":"12","time_offset":"4294967291",)"
       R"("time_adjusted":"1700000000","dbv_server":"9","dbv_syncl":"4","dbv_syncs":"3"})",
       {-5, 1'700'000'000},
       9,
       4,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const tovr::test::ClockCorrectionGuard no_correction;
    TestSession s;
    s.stored_state = c.stored;
    s.start();
    EXPECT_EQ(clock::correction(), c.correction);
    EXPECT_EQ(s.dbv_server(), c.dbv_server);
    EXPECT_EQ(s.dbv_syncl(), c.dbv_syncl);
    EXPECT_EQ(s.signed_in(), c.signed_in);
    EXPECT_FALSE(s.auth_dirty());

    // Nothing changed: nothing saved.
    s.save_auth_state_now();
    EXPECT_TRUE(s.saved_states.empty());

    s.mutable_auth_state().set_text(u"_pending_secret", u"memory only");
    s.mutable_auth_state().set_text(u"proxy_auth", u"dTpw");
    s.set_dbv_syncs(21);
    s.set_auth_dirty();
    s.stop();
    ASSERT_EQ(s.saved_states.size(), 1u);
    JsonObject saved;
    saved.parse_json(s.saved_states[0]);
    EXPECT_FALSE(saved.has(u"_pending_secret"));
    EXPECT_EQ(s.auth_state().get_text(u"_pending_secret"), u"memory only");
    EXPECT_EQ(saved.get_text(u"proxy_auth"), u"dTpw");
    EXPECT_EQ(saved.get_int(u"dbv_syncs"), 21);
    EXPECT_EQ(saved.get_int(u"dbv_server"), c.dbv_server);
    EXPECT_EQ(saved.get_int(u"time_offset"), c.correction.offset);
  }
}

TEST(SessionState, SignOffForgetsTheAccount) {
  const tovr::test::ClockCorrectionGuard no_correction;  // start sets the stored one
  TestSession s;
  s.stored_state =
      R"({"username":"a@example.com","userid":"12","session":"s","authkey":"k",)"
      R"("auth_token":"Client s,t","sdb_size":"10","sdb_modified":"5","proxy_auth":"cDpx",)"
      R"("dbv_server":"9","dbv_syncl":"4","dbv_syncs":"3"})";
  s.start();
  ASSERT_TRUE(s.signed_in());
  s.sign_off(false);
  EXPECT_FALSE(s.signed_in());
  ASSERT_EQ(s.saved_states.size(), 1u);  // at once, not at the next tick
  JsonObject saved;
  saved.parse_json(s.saved_states[0]);
  // The proxy credentials go too: whoever uses the computer next must not get through with them.
  for (const char16_t* key : {u"username", u"userid", u"session", u"authkey", u"auth_token",
                              u"sdb_size", u"sdb_modified", u"proxy_auth"})
    EXPECT_FALSE(saved.has(key)) << to_system_utf8(key);
  EXPECT_FALSE(s.auth_state().has(u"proxy_auth"));
  EXPECT_EQ(
      saved.get_int(u"dbv_server") + saved.get_int(u"dbv_syncl") + saved.get_int(u"dbv_syncs"), 0);
  s.stop();
}

/// The tick schedule on a fake clock, with a loopback time service for the clock correction.
class SessionTick : public ::testing::Test {
 protected:
  static constexpr std::int64_t kLocalUtc = 1'700'000'000;
  static constexpr std::int64_t kServiceAhead = 120;

  void SetUp() override {
    time_service.routes().Get(
        "/time/utc_now", [this](const httplib::Request&, httplib::Response& res) {
          ++time_requests;
          if (time_down) {
            res.status = 503;
            res.set_content("down for maintenance", "text/plain");
            return;
          }
          res.set_content(R"({"res_code":"OK","res_mesg":"","utc_now":")" +
                              std::to_string(fake.utc_seconds() + kServiceAhead) + "\"}",
                          "application/json");
        });
    time_service.start();
    clear_proxy_environment();
    service::ServiceConfig config;
    config.service_url =
        u"http://127.0.0.1:" + to_decimal(static_cast<std::uint32_t>(time_service.port()));
    session.emplace(config);
    session->stored_state = R"({"username":"a@example.com","userid":"12"})";
    session->start();
    database->create(u"", u"");
    session->attach_database(database);
  }
  void TearDown() override {
    session->stop();
    finish_threads();
    session.reset();
  }

  /// Advances the fake clock and ticks.
  void tick_after(std::uint32_t ms) {
    fake.advance_ms(ms);
    session->tick();
  }
  /// Pumps until the clock correction was measured (thread 1 is idle again).
  void await_adjust_time() {
    ASSERT_TRUE(session->pump_until(
        [&] { return last_adjust_time().ok && !session->thread_busy(Session::kIdleNetIndex); }));
  }
  /// Pumps until an attempt that started at or after tick ended, whatever its outcome.
  AdjustTimeAttempt await_attempt(std::uint32_t since) {
    EXPECT_TRUE(session->pump_until(
        [&] {
          const AdjustTimeAttempt last = last_adjust_time();
          return last.attempted && last.tick - since < 0x80000000u &&
                 !session->thread_busy(Session::kIdleNetIndex);
        },
        10s));
    return last_adjust_time();
  }

  // Near the end of the 32-bit tick count, so the schedule runs across its wrap-around.
  tovr::test::FakeClock fake{kLocalUtc, 0xFFFFF000u};
  std::atomic<int> time_requests{0};
  std::atomic<bool> time_down{false};
  tovr::test::HttpServer time_service;
  // The process-wide records the schedule reads start fresh and are put back after the test.
  tovr::test::ClockCorrectionGuard no_correction;
  tovr::test::NetworkStateGuard no_network_record;
  tovr::test::AdjustTimeGuard no_adjust_time;
  Ref<WalletDB> database = make_ref<WalletDB>();
  std::optional<TestSession> session;
};

TEST_F(SessionTick, SavesWithin800MsAndSyncsOnlyAfterTheClockWasCorrected) {
  session->auto_sync_allowed = true;

  // A change of the account state is saved by the first tick 800 ms after the last activity.
  session->mutable_auth_state().set_text(u"_memory", u"x");
  session->set_auth_dirty();
  tick_after(799);
  EXPECT_TRUE(session->saved_states.empty());
  tick_after(1);
  ASSERT_EQ(session->saved_states.size(), 1u);
  EXPECT_EQ(session->saved_states[0].find("_memory"), std::string::npos);

  // User activity postpones everything.
  session->reset_tick_stamps();
  tick_after(9'999);
  EXPECT_EQ(time_requests.load(), 0);

  // After 10 s the automatic sync is considered: not before the clock was corrected once,
  // which this first check starts.
  tick_after(1);
  EXPECT_EQ(session->auto_sync_starts, 0);
  await_adjust_time();
  EXPECT_EQ(time_requests.load(), 1);
  EXPECT_EQ(clock::correction().offset, kServiceAhead);

  // Only the clock correction changed: still saved within 800 ms.
  const std::size_t saves = session->saved_states.size();
  session->reset_tick_stamps();
  tick_after(800);
  ASSERT_EQ(session->saved_states.size(), saves + 1);
  JsonObject saved;
  saved.parse_json(session->saved_states.back());
  EXPECT_EQ(saved.get_int(u"time_offset"), kServiceAhead);
  EXPECT_EQ(saved.get_int(u"time_adjusted"), kLocalUtc + 10 + kServiceAhead);

  // Ten seconds on, the clock is corrected: the automatic sync starts.
  tick_after(10'000 - 800);
  EXPECT_EQ(session->auto_sync_starts, 1);
  await_adjust_time();

  // Not signed in, no database, not allowed, or no network: no automatic sync.
  struct Case {
    const char* what;
    std::function<void(TestSession&)> change, undo;
  };
  Ref<WalletDB> kept = database;
  const Case cases[] = {
      {"not allowed", [](TestSession& s) { s.auto_sync_allowed = false; },
       [](TestSession& s) { s.auto_sync_allowed = true; }},
      {"no network", [](TestSession& s) { s.internet = false; },
       [](TestSession& s) { s.internet = true; }},
      {"no database", [](TestSession& s) { s.attach_database(nullptr); },
       [&](TestSession& s) { s.attach_database(kept); }},
      {"signed off", [](TestSession& s) { s.mutable_auth_state().remove_key(u"userid"); },
       [](TestSession& s) { s.mutable_auth_state().set_text(u"userid", u"12"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.change(*session);
    tick_after(10'000);
    EXPECT_EQ(session->auto_sync_starts, 1);
    await_adjust_time();
    c.undo(*session);
  }
  tick_after(10'000);
  EXPECT_EQ(session->auto_sync_starts, 2);
  await_adjust_time();
}

TEST_F(SessionTick, ClockCorrectionIsRenewedWhenADayOld) {
  // No automatic sync here: only the clock check of the third interval asks for the time.
  session->reset_tick_stamps();
  tick_after(20'000);
  await_adjust_time();
  EXPECT_EQ(time_requests.load(), 1);

  // A fresh correction is left alone.
  tick_after(20'000);
  EXPECT_EQ(time_requests.load(), 1);
  EXPECT_FALSE(session->thread_busy(Session::kIdleNetIndex));

  // A day later it is measured again.
  fake.set_utc(kLocalUtc + 86'400 + 100);
  forget_adjust_time();
  tick_after(20'000);
  await_adjust_time();
  EXPECT_EQ(time_requests.load(), 2);
  EXPECT_EQ(clock::correction().adjusted, kLocalUtc + 86'400 + 120 + kServiceAhead);
}

TEST_F(SessionTick, OnlyACorrectedClockLetsAutoSyncStart) {
  session->auto_sync_allowed = true;
  time_down = true;
  // Requests other than the clock check keep the network record fresh and successful (a failed
  // update check, a long download): neither counts as a corrected clock, nor holds a check back.
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    http::set_network_state(true);
    tick_after(10'000);
    ASSERT_EQ(session->auto_sync_starts, 0);
    const AdjustTimeAttempt attempt = await_attempt(clock::tick_ms());
    EXPECT_FALSE(attempt.ok);
    EXPECT_EQ(time_requests.load(), round);
    EXPECT_EQ(clock::correction().adjusted, 0u);
  }

  // The service's clock answers again: the next check corrects the clock, and only the check
  // after that finds it corrected.
  time_down = false;
  http::set_network_state(true);
  tick_after(10'000);
  EXPECT_EQ(session->auto_sync_starts, 0);
  await_adjust_time();
  EXPECT_EQ(time_requests.load(), 3);
  tick_after(10'000);
  EXPECT_EQ(session->auto_sync_starts, 1);
  await_adjust_time();
}

}  // namespace
}  // namespace tovr::wallet::test
