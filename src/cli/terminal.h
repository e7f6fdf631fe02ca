#pragma once
// Everything the tool says and asks: output as standard UTF-8 with LF line ends, secrets read
// without echo from the terminal (or line by line from standard input for scripts), and the
// questions a command may ask the user.
#include <optional>
#include <string>
#include <string_view>

#include "core/wipe.h"

namespace tovr::cli {

class Terminal {
 public:
  /// secrets_from_stdin: every secret is the next line of standard input (--password-stdin).
  explicit Terminal(bool secrets_from_stdin) : secrets_from_stdin_(secrets_from_stdin) {}

  /// Asks for a secret (a master password, a new password, a field value): with secrets from
  /// standard input, its next line (without the line end); otherwise prompt is written to the
  /// terminal and the answer read there with echo off (restored also on Ctrl+C). No terminal,
  /// or standard input ended before the line: UsageError. The answer is never echoed or logged.
  std::u16string read_secret(std::u16string_view prompt);
  /// Asks for a line that is no secret (an e-mail address, a user name) exactly as read_secret
  /// does, except that a terminal shows what is typed.
  std::u16string read_text(std::u16string_view prompt);

  /// Asks something only a person can answer (a choice), on the terminal with echo. nullopt when
  /// nobody can answer: no terminal, standard input carries the secrets (a script runs the
  /// tool), or the terminal closed before the answer.
  std::optional<std::u16string> ask_person(std::u16string_view prompt);

  /// Asks a yes-or-no question on the terminal (default no). When there is no terminal to ask on,
  /// or standard input carries the secrets (a script runs the tool), nobody can answer: the
  /// question is written to standard error followed by the unattended answer, which is returned.
  bool confirm(std::u16string_view question, bool unattended_answer);

  /// Writes text to standard output / standard error: standard UTF-8, CR LF and lone CR become LF.
  void print(std::u16string_view text);
  void print_error(std::u16string_view text);
  /// Writes bytes to standard output as they are (JSON text).
  void print_bytes(std::string_view bytes);
  /// Writes bytes to standard error as they are (a line redrawn in place with CR), flushed.
  void print_error_bytes(std::string_view bytes);

  bool secrets_from_stdin() const { return secrets_from_stdin_; }
  /// Whether standard error is a terminal (for output meant for a person only).
  static bool stderr_is_terminal();

 private:
  std::u16string read_answer(std::u16string_view prompt, bool hide_typing);

  bool secrets_from_stdin_;
};

/// Text for a terminal: line ends CR LF and lone CR as LF, standard UTF-8.
std::string terminal_text(std::u16string_view text);

}  // namespace tovr::cli
