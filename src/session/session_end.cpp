#include "session/session_end.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <list>
#include <mutex>
#include <thread>

#include "core/text.h"
#include "core/trace.h"
#include "core/wipe.h"
#include "service/account_info.h"
#include "service/defaults.h"
#include "service/tovr_client.h"

namespace tovr::wallet {
namespace {

using service::JsonObject;

// The client of one end request: nobody to ask and no account state to keep, since the wallet
// has left the account.
class SessionEndClient final : public service::TovrClient {
 public:
  explicit SessionEndClient(service::ServiceConfig config)
      : TovrClient(std::move(config), kSessionEndTimeoutSeconds) {
    set_user_agent(service::defaults::kUserAgent);
  }
  ~SessionEndClient() override { forget_proxy_credentials(); }

 protected:
  void ask_user(std::u16string_view, JsonObject&) override { throw OperationCanceled(); }
  void set_auth_info(const JsonObject&) override {}
  void get_auth_info(JsonObject&) override {}
};

// The end threads. A thread counts as finished once its client (and with it every connection and
// TLS state) is gone; joining it then waits only for the system thread's own end. Never
// destroyed, since a thread may outlive main.
struct Running {
  struct Entry {
    std::thread thread;
    bool finished = false;
  };
  std::mutex mutex;
  std::condition_variable changed;
  std::list<Entry> threads;

  bool all_finished() const {
    return std::all_of(threads.begin(), threads.end(), [](const Entry& e) { return e.finished; });
  }
};

Running& running() {
  static Running* r = new Running;
  return *r;
}

// The class and code only: a message may quote what the service or a proxy said.
void trace_failure(const char* what, const Exception& e) {
  trace("session: %s (%s %s)\n", what, to_system_utf8(e.class_name()).c_str(),
        to_system_utf8(e.code()).c_str());
}

// Returns once the client, with its connections and TLS state, is gone.
void end_request(service::ServiceConfig config, JsonObject account, std::u16string proxy_auth) {
  SessionEndClient client(std::move(config));
  client.set_proxy_credentials(std::move(proxy_auth));
  try {
    client.end_session(account);
  } catch (const Exception& e) {
    trace_failure("the service did not end the session", e);
  } catch (const std::exception&) {
    trace("session: ending the service session failed\n");
  }
  account.wipe();
}

// Joins the threads whose work is done (their system threads are ending or gone).
void reap_finished(Running& r, std::unique_lock<std::mutex>& lock) {
  std::list<Running::Entry> done;
  for (auto it = r.threads.begin(); it != r.threads.end();) {
    auto next = std::next(it);
    if (it->finished) done.splice(done.end(), r.threads, it);
    it = next;
  }
  lock.unlock();
  for (Running::Entry& entry : done) entry.thread.join();
  lock.lock();
}

// At the process's end (after main returned), the finished threads are joined, so that none is
// left unjoined, and any still running is let go: the programs wait for them before they return.
struct JoinAtExit {
  ~JoinAtExit() {
    Running& r = running();
    std::unique_lock lock(r.mutex);
    reap_finished(r, lock);
    for (Running::Entry& entry : r.threads) entry.thread.detach();
  }
} join_at_exit;

}  // namespace

void end_service_session(const service::ServiceConfig& config, const AuthState& state) noexcept {
  try {
    JsonObject account = state.auth_info();
    const ScopedWipe wipe_account(account);
    if (account.get_text(service::account_key::kSession).empty()) return;
    Running& r = running();
    std::unique_lock lock(r.mutex);
    reap_finished(r, lock);
    Running::Entry& entry = r.threads.emplace_back();
    try {
      entry.thread = std::thread(
          [&r, &entry, config, account = std::move(account), proxy = state.proxy_auth()]() mutable {
            end_request(std::move(config), std::move(account), std::move(proxy));
            {
              std::lock_guard finished(r.mutex);
              entry.finished = true;
            }
            r.changed.notify_all();
          });
    } catch (...) {
      r.threads.pop_back();  // never started
      throw;
    }
  } catch (const Exception& e) {
    trace_failure("the service session could not be ended", e);
  } catch (const std::exception&) {
    trace("session: the service session could not be ended\n");
  }
}

bool wait_for_service_session_ends(std::uint32_t timeout_ms) {
  Running& r = running();
  std::unique_lock lock(r.mutex);
  if (!r.changed.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                          [&] { return r.all_finished(); }))
    return false;
  reap_finished(r, lock);
  return true;
}

}  // namespace tovr::wallet
