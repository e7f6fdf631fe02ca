#include "cli/terminal_session.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

#include "app/server_action.h"
#include "cli/cli_errors.h"
#include "core/text.h"
#include "service/server_message.h"
#include "session/async_thread.h"
#include "session/main_thread.h"
#include "session/session_end.h"

namespace tovr::cli {

namespace {

using wallet::MainThread;
namespace status = wallet::status;

constexpr std::u16string_view kLoginFailedText =
    u"Login failed, please enter the correct Email address and Password.";
// How long finish waits for the session's threads to end.
constexpr std::uint32_t kThreadEndMs = 10'000;
constexpr auto kSystemThreadEnd = std::chrono::seconds(2);
// How long the tool waits for the request that ends the account's session at the service before
// it exits anyway.
constexpr std::uint32_t kSessionEndMs = 5'000;
// wait_for_task also looks around this often when nothing wakes it.
constexpr int kIdlePollMs = 1000;

std::atomic<int> g_interrupt_fd{-1};
volatile sig_atomic_t g_interrupted = 0;

extern "C" void note_interrupt(int) {
  g_interrupted = 1;
  const int fd = g_interrupt_fd.load();
  if (fd < 0) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(fd, &one, sizeof one);
}

void set_handlers(void (*handler)(int), int flags, struct sigaction (&previous)[2]) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  ::sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, &previous[0]);
  ::sigaction(SIGTERM, &action, &previous[1]);
}

void restore_handlers(const struct sigaction (&previous)[2]) {
  ::sigaction(SIGINT, &previous[0], nullptr);
  ::sigaction(SIGTERM, &previous[1], nullptr);
}

// For its lifetime the first Ctrl+C or SIGTERM only asks for the task to be canceled (and wakes
// the waiting loop); the handler then resets itself, so a second one ends the process.
class InterruptWatch {
 public:
  explicit InterruptWatch(int wake_fd) {
    g_interrupted = 0;
    g_interrupt_fd.store(wake_fd);
    set_handlers(note_interrupt, SA_RESETHAND, previous_);
  }
  ~InterruptWatch() {
    restore_handlers(previous_);
    g_interrupt_fd.store(-1);
  }
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;
  bool interrupted() const { return g_interrupted != 0; }

 private:
  struct sigaction previous_[2];
};

// While a question waits for the user, Ctrl+C ends the process at once, as at any other prompt of
// the tool (the worker waits for the answer meanwhile, so nothing is half done).
class PlainInterrupts {
 public:
  PlainInterrupts() { set_handlers(SIG_DFL, 0, previous_); }
  ~PlainInterrupts() { restore_handlers(previous_); }
  PlainInterrupts(const PlainInterrupts&) = delete;
  PlainInterrupts& operator=(const PlainInterrupts&) = delete;

 private:
  struct sigaction previous_[2];
};

std::size_t system_thread_count() {
  std::error_code error;
  std::size_t count = 0;
  for (std::filesystem::directory_iterator it("/proc/self/task", error), end; !error && it != end;
       it.increment(error))
    ++count;
  return count;
}

// A worker object is gone a moment before its system thread has ended, which still releases what
// libraries keep per thread (the TLS library's error state). The tool ends only after that, so
// that it never exits with half-ended threads.
void wait_for_system_threads(std::chrono::steady_clock::duration timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (system_thread_count() > 1 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// A prompt that shows what Enter keeps.
std::u16string prompt_with(std::u16string_view label, std::u16string_view kept) {
  return std::u16string(label) + (kept.empty() ? u"" : u" [" + std::u16string(kept) + u"]") + u": ";
}

}  // namespace

TerminalSession::TerminalSession(app::Settings& settings, Terminal& terminal)
    : SettingsSession(settings),
      terminal_(terminal),
      progress_(terminal, Terminal::stderr_is_terminal()),
      wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (wake_fd_ < 0) throw OSError(u"eventfd", errno);
}

TerminalSession::~TerminalSession() {
  try {
    finish();
  } catch (const Exception&) {
    // The command is failing already; its own error is the one to report.
  }
  // No worker may wake a session whose wake-up counter is gone.
  MainThread::instance().unregister_session(*this);
  ::close(wake_fd_);
}

void TerminalSession::finish() {
  if (finished_) return;
  finished_ = true;
  progress_.clear();
  stop();
  if (wallet::AsyncThread::wait_until_at_most(0, kThreadEndMs) &&
      wallet::wait_for_service_session_ends(kSessionEndMs))
    wait_for_system_threads(kSystemThreadEnd);
}

bool wait_for_session_end_requests() {
  return wallet::wait_for_service_session_ends(kSessionEndMs);
}

void TerminalSession::wait_for_task(std::u16string_view what) {
  InterruptWatch watch(wake_fd_);
  bool cancel_requested = false;
  for (;;) {
    MainThread::instance().drain();
    if (ended_ >= 0) break;
    if (watch.interrupted() && !cancel_requested) {
      cancel_requested = true;
      progress_.clear();
      terminal_.print_error(u"Canceling the " + std::u16string(what) + u"...\n");
      abandon_thread(kMainServiceIndex);  // may report the end itself
      continue;
    }
    pollfd wake{wake_fd_, POLLIN, 0};
    ::poll(&wake, 1, kIdlePollMs);
    std::uint64_t count;
    [[maybe_unused]] const ssize_t ignored = ::read(wake_fd_, &count, sizeof count);
  }
  progress_.clear();
  const int ended = ended_;
  ended_ = -1;
  if (ended == status::kFinished) return;
  if (cancel_requested)
    throw CommandError(u"Interrupted: the " + std::u16string(what) + u" was canceled",
                       ExitCode::kFailure);
  if (ended == status::kFailed) throw error(kMainServiceIndex);
  if (!cancel_reason_.is_empty()) throw cancel_reason_;
  throw CommandError(u"The " + std::u16string(what) + u" was canceled", ExitCode::kFailure);
}

// ---- Status

void TerminalSession::on_status(int code, const std::u16string& message, std::int32_t ratio) {
  switch (code) {
    case status::kStarted:
      ended_ = -1;
      cancel_reason_.clear();
      break;
    case status::kProgress:
      progress_.show(message, ratio);
      break;
    case status::kFinished:
    case status::kFailed:
    case status::kCanceled:
      progress_.clear();
      ended_ = code;
      break;
    default:
      break;
  }
}

void TerminalSession::wake_ui() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t ignored = ::write(wake_fd_, &one, sizeof one);
}

// ---- Questions

void TerminalSession::cancel_question(const Exception& reason) {
  cancel_reason_.assign(reason);
  answer_ask(false);
}

void TerminalSession::ask_login(const std::u16string& username, const std::u16string&,
                                bool last_login_failed) {
  progress_.clear();
  PlainInterrupts plain;
  try {
    if (last_login_failed) terminal_.print_error(std::u16string(kLoginFailedText) + u"\n");
    // A signed-in wallet can only log in to its own account again: its address stays.
    std::u16string address = signed_in() ? auth_state().account_name() : login_address_;
    if (address.empty()) {
      address = terminal_.read_text(prompt_with(u"E-mail address", username));
      if (address.empty()) address = username;
    } else {
      terminal_.print_error(u"Logging in to the account " + address + u"\n");
    }
    std::u16string password = terminal_.read_secret(u"Account password: ");
    answer_login(address, password);
    wipe(password);
  } catch (const Exception& e) {
    cancel_question(e);
  }
}

void TerminalSession::ask_proxy_auth(const std::u16string& username, const std::u16string&) {
  progress_.clear();
  PlainInterrupts plain;
  try {
    terminal_.print_error(u"The proxy asks for a user name and password.\n");
    std::u16string user = terminal_.read_text(prompt_with(u"Proxy user name", username));
    if (user.empty()) user = username;
    std::u16string password = terminal_.read_secret(u"Proxy password: ");
    answer_login(user, password);
    wipe(password);
  } catch (const Exception& e) {
    cancel_question(e);
  }
}

void TerminalSession::show_server_message(const std::u16string& reason, const std::u16string& title,
                                          const std::u16string& message,
                                          const std::vector<std::u16string>& actions) {
  progress_.clear();
  PlainInterrupts plain;
  std::vector<service::CWalletServerAction> parsed;
  std::u16string text = u"Message from the account service:\n";
  for (const std::u16string* part : {&title, &reason, &message})
    if (!part->empty()) text += u"  " + *part + u"\n";
  for (const std::u16string& action : actions) {
    parsed.push_back(service::parse_server_action(action));
    text += u"  " + to_decimal(static_cast<std::uint32_t>(parsed.size())) + u") " +
            parsed.back().label + u"\n";
  }
  terminal_.print_error(text);

  std::optional<service::CWalletServerAction> chosen;
  if (const std::optional<std::size_t> index = choose_action(parsed.size()))
    chosen = parsed[*index];
  const app::ServerActionOutcome outcome = app::server_action_outcome(chosen);
  if (!outcome.url.empty())
    terminal_.print_error(u"Open this page in a web browser: " + outcome.url + u"\n");
  if (outcome.continue_login) {
    answer_ask(true);
    return;
  }
  cancel_reason_.assign(CommandError(
      u"Canceled at the account service's message" + (title.empty() ? u"" : u" \"" + title + u"\""),
      ExitCode::kFailure));
  abandon_thread(kMainServiceIndex);
}

std::optional<std::size_t> TerminalSession::choose_action(std::size_t count) {
  if (count == 0) return std::nullopt;
  const std::u16string prompt = u"Choose an action (1-" +
                                to_decimal(static_cast<std::uint32_t>(count)) +
                                u", Enter to cancel): ";
  for (;;) {
    const std::optional<std::u16string> answer = terminal_.ask_person(prompt);
    if (!answer) {
      terminal_.print_error(u"Nobody can choose here: canceled\n");
      return std::nullopt;
    }
    if (answer->empty()) return std::nullopt;
    std::size_t n = 0;
    bool digits = answer->size() <= 2;
    for (char16_t c : *answer) {
      digits = digits && c >= u'0' && c <= u'9';
      n = n * 10 + static_cast<std::size_t>(c - u'0');
    }
    if (digits && n >= 1 && n <= count) return n - 1;
  }
}

}  // namespace tovr::cli
