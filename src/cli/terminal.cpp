/*
 * Talks to the user either on the controlling terminal, opened afresh as /dev/tty for each
 * question, or, when secrets come from standard input, through that input line by line.
 * read_secret and read_text both go through read_answer. For a secret, read_answer switches echo
 * off and installs SIGINT and SIGTERM handlers that turn it back on, reads one line, then restores
 * both the mode and the handlers. confirm and ask_person ask only on the terminal, and fall back
 * to the unattended answer or nullopt when nobody can answer. All text output passes through
 * terminal_text, which turns CR LF and lone CR into LF.
 */
#include "cli/terminal.h"

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "cli/cli_errors.h"
#include "core/text.h"

namespace tovr::cli {

namespace {

// Echo must come back if the user interrupts while a secret is being typed.
int g_echo_fd = -1;
// The mode to put back; it is read only while g_echo_fd is not negative, and it is global because
// the signal handler needs it.
termios g_saved_mode;

// Puts the saved mode back, then resets the signal to its default action and raises it again, so
// the process still ends the way the signal would have ended it.
extern "C" void restore_echo_and_reraise(int signal_number) {
  if (g_echo_fd >= 0) ::tcsetattr(g_echo_fd, TCSAFLUSH, &g_saved_mode);
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

// Loops because write may take only part of the bytes; an interrupted write is retried, and any
// other error drops the rest.
void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere left to report it
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

// One line from fd, without its line end; false when the input ended before any byte of it.
bool read_line(int fd, std::string& line) {
  line.clear();
  bool any = false;
  for (;;) {
    char c;
    const ssize_t got = ::read(fd, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    // A read error other than EINTR counts as end of input. A last line without a line end still
    // gives true, and so does a bare Enter (an empty line); only input that ends before any byte
    // gives false.
    if (got <= 0) return any;
    any = true;
    if (c == '\n') break;
    line.push_back(c);
  }
  // Drops one trailing CR, so a CR LF line end also leaves the bare text.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

class TerminalDevice {
 public:
  // The controlling terminal, even when standard input and output are redirected; fd_ is negative
  // when there is none, which callers check. Copying is deleted so the descriptor is closed only
  // once.
  TerminalDevice() : fd_(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC)) {}
  ~TerminalDevice() {
    if (fd_ >= 0) ::close(fd_);
  }
  TerminalDevice(const TerminalDevice&) = delete;
  TerminalDevice& operator=(const TerminalDevice&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

// Example: a CR LF b CR c becomes a LF b LF c; a CR and the LF right after it give a single LF.
std::string terminal_text(std::u16string_view text) {
  std::u16string lines;
  lines.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\r') {
      lines.push_back(u'\n');
      if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    } else {
      lines.push_back(text[i]);
    }
  }
  return to_system_utf8(lines);
}

std::u16string Terminal::read_secret(std::u16string_view prompt) {
  return read_answer(prompt, true);
}

std::u16string Terminal::read_text(std::u16string_view prompt) {
  return read_answer(prompt, false);
}

std::u16string Terminal::read_answer(std::u16string_view prompt, bool hide_typing) {
  std::string line;
  // No prompt is written and echo is not touched here; the next line of standard input is the
  // answer.
  if (secrets_from_stdin_) {
    if (!read_line(STDIN_FILENO, line))
      throw UsageError(u"Standard input ended before the answer to \"" + std::u16string(prompt) +
                       u"\"");
  } else {
    TerminalDevice tty;
    if (tty.fd() < 0) throw UsageError(u"No terminal to ask on; use --password-stdin");
    write_all(tty.fd(), terminal_text(prompt));
    termios mode;
    // A terminal whose mode cannot be read still gets its question, but the typing then stays
    // visible.
    const bool has_mode = hide_typing && ::tcgetattr(tty.fd(), &mode) == 0;
    struct sigaction previous_int, previous_term, handler{};
    if (has_mode) {
      // The saved mode and the descriptor are set before the handlers go in, so an interrupt at
      // any later point finds what to restore.
      g_saved_mode = mode;
      g_echo_fd = tty.fd();
      handler.sa_handler = restore_echo_and_reraise;
      ::sigemptyset(&handler.sa_mask);
      ::sigaction(SIGINT, &handler, &previous_int);
      ::sigaction(SIGTERM, &handler, &previous_term);
      termios quiet = mode;
      quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
      ::tcsetattr(tty.fd(), TCSAFLUSH, &quiet);
    }
    const bool answered = read_line(tty.fd(), line);
    if (has_mode) {
      ::tcsetattr(tty.fd(), TCSAFLUSH, &g_saved_mode);
      // Cleared before the previous handlers come back, so a late signal no longer touches this
      // descriptor, which is closed when tty goes out of scope.
      g_echo_fd = -1;
      ::sigaction(SIGINT, &previous_int, nullptr);
      ::sigaction(SIGTERM, &previous_term, nullptr);
    }
    if (hide_typing) write_all(tty.fd(), "\n");  // the user's Enter was not echoed
    if (!answered) throw UsageError(u"The terminal closed before the answer was given");
  }
  std::u16string secret = from_system_utf8(line);
  wipe(line);
  return secret;
}

bool Terminal::confirm(std::u16string_view question, bool unattended_answer) {
  TerminalDevice tty;
  // Secrets on standard input mean nobody is asked, even when a terminal exists.
  if (secrets_from_stdin_ || tty.fd() < 0) {
    print_error(std::u16string(question) + (unattended_answer ? u" yes" : u" no"));
    return unattended_answer;
  }
  write_all(tty.fd(), terminal_text(std::u16string(question) + u" [y/N] "));
  std::string answer;
  if (!read_line(tty.fd(), answer)) return false;
  // Only these five exact spellings mean yes; anything else, including an empty line or a terminal
  // that closed, means no.
  return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes" || answer == "YES";
}

std::optional<std::u16string> Terminal::ask_person(std::u16string_view prompt) {
  TerminalDevice tty;
  if (secrets_from_stdin_ || tty.fd() < 0) return std::nullopt;
  write_all(tty.fd(), terminal_text(prompt));
  std::string answer;
  if (!read_line(tty.fd(), answer)) return std::nullopt;
  // A bare Enter gives an empty string, not nullopt.
  return from_system_utf8(answer);
}

void Terminal::print(std::u16string_view text) { print_bytes(terminal_text(text)); }

void Terminal::print_error(std::u16string_view text) { print_error_bytes(terminal_text(text)); }

void Terminal::print_error_bytes(std::string_view bytes) {
  // Standard output is flushed first, so its pending text comes out before the error text.
  std::fflush(stdout);
  std::fwrite(bytes.data(), 1, bytes.size(), stderr);
  std::fflush(stderr);
}

void Terminal::print_bytes(std::string_view bytes) {
  // Not flushed here; the stdio buffer is flushed later.
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

bool Terminal::stderr_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace tovr::cli
