#pragma once
// The tool's session: the wallet's session run on the tool's one thread, which waits for the task
// it started and drains the worker threads' queue whenever a worker wakes it. Questions of the
// workers (log-in, messages of the service, proxy credentials) are asked on the terminal, or read
// from standard input with --password-stdin; progress goes to standard error.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/settings_session.h"
#include "cli/progress_display.h"
#include "cli/terminal.h"
#include "core/errors.h"

namespace tovr::cli {

/// Waits (at most a few seconds) for the requests that end the account's session at the service
/// after a sign-off or an erase, and for their threads to be gone, so that the tool exits neither
/// under them nor before the service heard it. Returns at once when none runs; false when one
/// still runs after the wait (the process must then leave without running its exit handlers).
bool wait_for_session_end_requests();

class TerminalSession : public app::SettingsSession {
 public:
  /// A session on settings (account state and service configuration) that asks on terminal.
  /// Both must outlive it.
  TerminalSession(app::Settings& settings, Terminal& terminal);
  /// finish(), when the command did not call it; its errors are dropped.
  ~TerminalSession() override;

  /// Log-in questions of a wallet that is not signed in take this address instead of asking for
  /// one (the command's EMAIL); only the password is asked. Empty: the address is asked.
  void set_login_address(std::u16string address) { login_address_ = std::move(address); }

  /// Waits until the task running on thread 0 ends, delivering the workers' messages on this
  /// thread meanwhile. The first Ctrl+C (or SIGTERM) while waiting cancels the task; a second one
  /// ends the process. The task finished: returns. It failed: throws its error (the error of
  /// thread 0). It was canceled: throws why (the reason a question went unanswered, such as
  /// standard input that ended), or a CommandError naming the task (what: "sign-in", "sync").
  void wait_for_task(std::u16string_view what);

  /// Stops the session (saving the account state and closing an attached database, which saves
  /// it when changed) and waits a bounded time for its threads to end, and for a request that
  /// ends the account's session at the service (after sign_off). Errors of the saves pass on.
  /// Later calls do nothing.
  void finish();

 protected:
  void ask_login(const std::u16string& username, const std::u16string& password,
                 bool last_login_failed) override;
  void show_server_message(const std::u16string& reason, const std::u16string& title,
                           const std::u16string& message,
                           const std::vector<std::u16string>& actions) override;
  void ask_proxy_auth(const std::u16string& username, const std::u16string& password) override;
  void on_status(int status, const std::u16string& message, std::int32_t ratio) override;
  /// Wakes wait_for_task (any thread; only writes to an event counter).
  void wake_ui() override;

 private:
  // A question could not be asked or answered: the task is canceled with reason.
  void cancel_question(const Exception& reason);
  // The one-line choice of a server message's action; nullopt when none was chosen.
  std::optional<std::size_t> choose_action(std::size_t count);

  Terminal& terminal_;
  ProgressDisplay progress_;
  int wake_fd_;
  bool finished_ = false;
  std::u16string login_address_;
  // The end status of the running task (3, 4, 5), or -1 while none ended.
  int ended_ = -1;
  // Why the task was canceled from this side, when it was.
  ErrorHolder cancel_reason_;
};

}  // namespace tovr::cli
