#pragma once
// The user-interface side of a session, played by the test on its own thread: wake_ui wakes the
// test, which drains MainThread; questions are answered from tables; status reports, saved
// account states and results are recorded. ScriptedThread is a worker whose tasks the test
// writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/text.h"
#include "session/async_thread.h"
#include "session/main_thread.h"
#include "session/session.h"
#include "support/proxy_environment.h"

namespace tovr::wallet::test {

using service::JsonObject;
using namespace std::chrono_literals;

struct StatusReport {
  int index;
  int status;
  std::u16string message;
  std::int32_t ratio;
  bool operator==(const StatusReport&) const = default;
};

/// An answer to a "login" or "proxy_auth" question.
struct Answer {
  enum Kind { kCredentials, kCancel, kHold } kind = kCredentials;
  std::u16string username;
  std::u16string password;
  static Answer cancel() { return {kCancel, {}, {}}; }
  static Answer hold() { return {kHold, {}, {}}; }  // left open for the test to answer
};

struct Question {
  std::u16string type;  // "login", "proxy_auth", "server_message"
  JsonObject fields;    // what the question carried
};

class TestSession : public Session {
 public:
  explicit TestSession(service::ServiceConfig config = {}) : Session(std::move(config)) {}
  /// Stops first, as every subclass must: the threads may call wake_ui until stop returns.
  ~TestSession() override {
    try {
      stop();
    } catch (const Exception& e) {
      ADD_FAILURE() << "stop failed: " << to_system_utf8(e.full_text());
    }
  }

  // ---- What the test sets up
  std::deque<Answer> login_answers;                 // none left: canceled
  std::optional<std::deque<Answer>> proxy_answers;  // unset: the Session default
  bool server_message_ok = true;
  std::string stored_state;  // what load_auth_state gives
  bool auto_sync_allowed = false;
  bool internet = true;
  /// When set, makes the threads instead of the session's own classes.
  std::function<AsyncThread*(Session&, int index)> thread_factory;
  /// When set, pump_until drains MainThread only after a wake_ui, as a user interface does: a
  /// message nobody announced is never delivered, so a lost wake-up shows as a time-out.
  bool drain_only_on_wake = false;

  // ---- What the test observes
  std::vector<StatusReport> statuses;
  std::vector<Question> questions;
  std::vector<std::string> saved_states;
  int auto_sync_starts = 0;
  struct VersionCheck {
    std::u16string version, image_url;
    std::uint32_t updated_at;
    std::int32_t cookie;
  };
  std::vector<VersionCheck> version_checks;
  struct Download {
    std::u16string file_path, content_type;
    std::int32_t cookie;
  };
  std::vector<Download> downloads;

  /// Drains MainThread until pred holds: after every wake_ui, and every 10 ms for conditions
  /// no message announces (a thread turning idle or ending; pred is tested then, but with
  /// drain_only_on_wake nothing is drained). False on time-out.
  bool pump_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout = 60s) {
    return wait_checking(pred, timeout, true);
  }

  /// Waits (without draining) until pred holds, checking it at every wake_ui.
  bool wait_without_draining(const std::function<bool()>& pred,
                             std::chrono::milliseconds timeout = 30s) {
    return wait_checking(pred, timeout, false);
  }

  /// Pumps until the task of thread index that was started after `from` reports ended (status
  /// 3, 4 or 5; the index must be in the status mask). Answers the ending status, or -1.
  int wait_task_end(int index, std::size_t from = 0, std::chrono::milliseconds timeout = 60s) {
    int ended = -1;
    pump_until(
        [&] {
          for (std::size_t i = from; i < statuses.size(); ++i)
            if (statuses[i].index == index && statuses[i].status >= status::kFinished)
              ended = statuses[i].status;
          return ended >= 0;
        },
        timeout);
    return ended;
  }

  /// The statuses of index, from position `from`.
  std::vector<int> status_codes(int index, std::size_t from = 0) const {
    std::vector<int> out;
    for (std::size_t i = from; i < statuses.size(); ++i)
      if (statuses[i].index == index) out.push_back(statuses[i].status);
    return out;
  }
  std::vector<std::u16string> progress_texts(int index) const {
    std::vector<std::u16string> out;
    for (const StatusReport& s : statuses)
      if (s.index == index && s.status == status::kProgress) out.push_back(s.message);
    return out;
  }

  std::vector<JsonObject> questions_of(std::u16string_view type) const {
    std::vector<JsonObject> out;
    for (const Question& q : questions)
      if (q.type == type) out.push_back(q.fields);
    return out;
  }

  using Session::report_status;

 protected:
  void ask_login(const std::u16string& username, const std::u16string& password,
                 bool last_login_failed) override {
    JsonObject fields{{u"username", username}, {u"password", password}};
    fields.set_bool(u"last_login_failed", last_login_failed);
    questions.push_back({u"login", fields});
    answer_from(login_answers);
  }
  void ask_proxy_auth(const std::u16string& username, const std::u16string& password) override {
    questions.push_back({u"proxy_auth", {{u"username", username}, {u"password", password}}});
    if (!proxy_answers) return Session::ask_proxy_auth(username, password);
    answer_from(*proxy_answers);
  }
  void show_server_message(const std::u16string& reason, const std::u16string& title,
                           const std::u16string& message,
                           const std::vector<std::u16string>& actions) override {
    JsonObject fields{{u"reason", reason}, {u"title", title}, {u"message", message}};
    for (std::size_t i = 0; i < actions.size(); ++i)
      fields.set_text(u"action" + to_decimal(static_cast<std::uint32_t>(i)), actions[i]);
    questions.push_back({u"server_message", fields});
    answer_ask(server_message_ok);
  }
  void on_status(int code, const std::u16string& message, std::int32_t ratio) override {
    statuses.push_back({reporting_index(), code, message, ratio});
  }
  void save_auth_state(const std::string& text) override { saved_states.push_back(text); }
  void load_auth_state(std::string& text) override { text = stored_state; }
  void wake_ui() override {
    {
      std::lock_guard lock(wake_mutex_);
      ++wakes_;
    }
    wake_.notify_all();
  }
  void on_version_check_complete(const std::u16string& version, const std::u16string& image_url,
                                 std::uint32_t updated_at, std::int32_t cookie) override {
    version_checks.push_back({version, image_url, updated_at, cookie});
  }
  void on_download_complete(const std::u16string& file_path, const std::u16string& content_type,
                            std::int32_t cookie) override {
    downloads.push_back({file_path, content_type, cookie});
  }
  bool can_auto_sync() override { return auto_sync_allowed; }
  void start_auto_sync() override { ++auto_sync_starts; }
  AsyncThread* create_thread(int index) override {
    return thread_factory ? thread_factory(*this, index) : Session::create_thread(index);
  }
  bool internet_connected() override { return internet; }

 private:
  void answer_from(std::deque<Answer>& answers) {
    if (answers.empty()) return answer_ask(false);
    const Answer a = answers.front();
    answers.pop_front();
    if (a.kind == Answer::kCancel) answer_ask(false);
    if (a.kind == Answer::kCredentials) answer_login(a.username, a.password);
  }

  // Tests pred after every wake_ui and every 10 ms, draining first when asked (see pump_until).
  // pred runs without wake_mutex_ held: it may look into a worker, which calls wake_ui while it
  // holds its own lock.
  bool wait_checking(const std::function<bool()>& pred, std::chrono::milliseconds timeout,
                     bool drain) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      std::uint64_t wakes;
      {
        std::lock_guard lock(wake_mutex_);
        wakes = wakes_;
      }
      if (drain && (wakes != drained_wakes_ || !drain_only_on_wake)) {
        drained_wakes_ = wakes;
        MainThread::instance().drain();
      }
      if (pred()) return true;
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline) return false;
      std::unique_lock lock(wake_mutex_);
      wake_.wait_until(lock, std::min(deadline, now + 10ms), [&] { return wakes_ != wakes; });
    }
  }

  std::mutex wake_mutex_;
  std::condition_variable wake_;
  std::uint64_t wakes_ = 0;          // wake_ui calls so far; guarded by wake_mutex_
  std::uint64_t drained_wakes_ = 0;  // wakes_ at the last drain (test thread only)
};

/// A worker whose task the test writes; it exposes the worker's side of the traffic.
class ScriptedThread : public AsyncThread {
 public:
  using Task = std::function<void(ScriptedThread&, const std::u16string& name)>;
  ScriptedThread(Session& session, int index, Task task)
      : AsyncThread(session, index, service::ServiceConfig{}), task_(std::move(task)) {}

  using AsyncThread::ask_user;
  using AsyncThread::call;
  using AsyncThread::progress;
  using AsyncThread::task_parameters;

 protected:
  bool run_task(const std::u16string& name) override {
    task_(*this, name);
    return true;
  }

 private:
  Task task_;
};

/// "Class/code" of an error holder (class alone when there is no code).
inline std::string describe(const Exception& e) {
  std::string text = to_system_utf8(e.class_name());
  if (!e.code().empty()) text += "/" + to_system_utf8(e.code());
  return text;
}

using tovr::test::clear_proxy_environment;

/// Waits until every session thread of the process has ended, detached ones included.
inline void finish_threads() {
  EXPECT_TRUE(AsyncThread::wait_until_at_most(0, 30'000))
      << AsyncThread::live_count() << " session threads still running";
}

}  // namespace tovr::wallet::test
