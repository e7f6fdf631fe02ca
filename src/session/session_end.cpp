#include "session/session_end.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>

#include "core/text.h"
#include "core/thread.h"
#include "core/trace.h"
#include "core/wipe.h"
#include "service/account_info.h"
#include "service/defaults.h"
#include "service/tovr_client.h"

namespace tovr::wallet {
namespace {

using service::JsonObject;

// How many end threads exist; never destroyed, since a thread may outlive main.
struct Running {
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t count = 0;
};

Running& running() {
  static Running* r = new Running;
  return *r;
}

class SessionEndThread final : public thread::Thread, private service::TovrClient {
 public:
  SessionEndThread(service::ServiceConfig config, JsonObject account, std::u16string proxy_auth)
      : TovrClient(std::move(config), kSessionEndTimeoutSeconds), account_(std::move(account)) {
    set_user_agent(service::defaults::kUserAgent);
    set_proxy_credentials(std::move(proxy_auth));
    Running& r = running();
    std::lock_guard lock(r.mutex);
    ++r.count;
  }
  ~SessionEndThread() override {
    account_.wipe();
    forget_proxy_credentials();
    Running& r = running();
    {
      std::lock_guard lock(r.mutex);
      --r.count;
    }
    r.changed.notify_all();
  }

 protected:
  void run() override {
    try {
      end_session(account_);
    } catch (const Exception& e) {
      // The class and code only: a message may quote what the service or a proxy said.
      trace("session: the service did not end the session (%s %s)\n",
            to_system_utf8(e.class_name()).c_str(), to_system_utf8(e.code()).c_str());
    } catch (const std::exception&) {
      trace("session: ending the service session failed\n");
    }
    account_.wipe();
    forget_proxy_credentials();
  }

  // Nobody to ask and no account state to keep: the wallet has left the account.
  void ask_user(std::u16string_view, JsonObject&) override { throw OperationCanceled(); }
  void set_auth_info(const JsonObject&) override {}
  void get_auth_info(JsonObject&) override {}

 private:
  JsonObject account_;
};

}  // namespace

void end_service_session(const service::ServiceConfig& config, const AuthState& state) noexcept {
  try {
    JsonObject account = state.auth_info();
    const ScopedWipe wipe_account(account);
    if (account.get_text(service::account_key::kSession).empty()) return;
    auto* thread = new SessionEndThread(config, std::move(account), state.proxy_auth());
    try {
      thread->create_and_run(u"session end", true);
    } catch (...) {
      delete thread;  // never started: still ours
      throw;
    }
  } catch (const Exception& e) {
    trace("session: the service session could not be ended (%s %s)\n",
          to_system_utf8(e.class_name()).c_str(), to_system_utf8(e.code()).c_str());
  } catch (const std::exception&) {
    trace("session: the service session could not be ended\n");
  }
}

bool wait_for_service_session_ends(std::uint32_t timeout_ms) {
  Running& r = running();
  std::unique_lock lock(r.mutex);
  return r.changed.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                            [&] { return r.count == 0; });
}

}  // namespace tovr::wallet
