#pragma once
// What follows the user's choice in a message the service sent during log-in: go on with the
// log-in, or give it up; and a web page to show, when the chosen action names one. Shared by the
// window's message dialog and the command-line tool.
#include <optional>
#include <string>

#include "service/server_message.h"

namespace tovr::app {

struct ServerActionOutcome {
  /// True: answer the question with ok (the log-in is sent again). False: abandon the task of
  /// thread 0 (the log-in ends as canceled).
  bool continue_login = false;
  /// The page to open (the window) or print (the tool); empty for none.
  std::u16string url;
  bool operator==(const ServerActionOutcome&) const = default;
};

/// chosen: the action picked, or nullopt when the message was closed without one. The command
/// "OK" (any case) continues the log-in; "Cancel", "Visit" and every other command give it up,
/// so that a command this client does not know never leaves the log-in waiting. The action's
/// URL is opened whatever its command.
ServerActionOutcome server_action_outcome(
    const std::optional<service::CWalletServerAction>& chosen);

}  // namespace tovr::app
