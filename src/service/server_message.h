#pragma once
// Messages the service shows to the user: the "res_mesg" of a "ServerMessage" answer holds
// fields separated by vertical tabs (U+000B): reason, title, message, then up to ten action
// texts. Each action text is a label, optionally "$" and a command, optionally "@" and a URL.
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace tovr::service {

/// The most actions a server message carries.
inline constexpr int kMaxServerActions = 10;

/// The object asked about: "reason", "title" and "message" from the first three fields (missing
/// fields are empty), then "action0" ... "action9" from the following fields, stopping at the
/// end of the text, at the first empty field or after the tenth action.
JsonObject split_server_message(std::u16string_view text);

struct ServerMessage {
  std::u16string reason;
  std::u16string title;
  std::u16string message;
  std::vector<std::u16string> actions;  // at most kMaxServerActions
  bool operator==(const ServerMessage&) const = default;
};

/// Reads the asked object back: "reason", "title", "message" and the texts of "action0" up to
/// "action9", stopping at the first missing or empty one.
ServerMessage read_server_message(const JsonObject& asked);

/// One button of a server message. Parsing: find the first "$", then the first "@" at or after
/// it (anywhere when there is no "$"). The label runs from the start to the "$" (to the "@" when
/// there is no "$", else to the end); the command from after the "$" (from the start when there
/// is no "$") to the "@" (or the end); the URL is what follows the "@", or empty.
struct CWalletServerAction {
  std::u16string label;
  std::u16string command;
  std::u16string url;
  bool operator==(const CWalletServerAction&) const = default;
};

CWalletServerAction parse_server_action(std::u16string_view text);

}  // namespace tovr::service
