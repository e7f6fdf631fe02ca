/*
 * Moves a server message between three forms. split_server_message cuts the vertical-tab-separated
 * text into the JSON object handed to the user question. read_server_message turns that object
 * back into a ServerMessage, and parse_server_action breaks one action text into label, command
 * and URL. The "actionN" keys built by action_key tie the first two together.
 */
#include "service/server_message.h"

#include "core/text.h"

namespace tovr::service {
namespace {

constexpr char16_t kFieldSeparator = u'\v';

std::u16string action_key(int index) {
  return u"action" + to_decimal(static_cast<std::uint32_t>(index));
}

}  // namespace

JsonObject split_server_message(std::u16string_view text) {
  std::vector<std::u16string_view> fields;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find(kFieldSeparator, start);
    // Once no separator is left, the rest of the text is taken whole: "a\vb" yields "a" and "b",
    // and a trailing separator yields an empty last field.
    fields.push_back(text.substr(start, end == std::u16string_view::npos ? end : end - start));
    if (end == std::u16string_view::npos) break;
    start = end + 1;
  }
  auto field = [&](std::size_t i) { return i < fields.size() ? fields[i] : std::u16string_view(); };

  JsonObject object;
  object.set_text(u"reason", field(0));
  object.set_text(u"title", field(1));
  object.set_text(u"message", field(2));
  for (int i = 0; i < kMaxServerActions; ++i) {
    const std::size_t index = 3 + static_cast<std::size_t>(i);
    // An empty field ends the actions, so any action fields after a gap are dropped.
    if (index >= fields.size() || fields[index].empty()) break;
    object.set_text(action_key(i), fields[index]);
  }
  return object;
}

ServerMessage read_server_message(const JsonObject& asked) {
  ServerMessage m;
  m.reason = asked.get_text(u"reason");
  m.title = asked.get_text(u"title");
  m.message = asked.get_text(u"message");
  for (int i = 0; i < kMaxServerActions; ++i) {
    std::u16string action = asked.get_text(action_key(i));
    if (action.empty()) break;
    m.actions.push_back(std::move(action));
  }
  return m;
}

CWalletServerAction parse_server_action(std::u16string_view text) {
  constexpr auto npos = std::u16string_view::npos;
  const std::size_t dollar = text.find(u'$');
  // Searching from the "$" keeps an earlier "@" inside the label: "a@b$c@d" gives label "a@b",
  // command "c" and URL "d". Without a "$", "Help@u" gives label and command both "Help" and URL
  // "u".
  const std::size_t at = text.find(u'@', dollar == npos ? 0 : dollar);

  CWalletServerAction action;
  const std::size_t label_end = dollar != npos ? dollar : at;
  action.label = text.substr(0, label_end);
  const std::size_t command_start = dollar != npos ? dollar + 1 : 0;
  action.command = text.substr(command_start, at == npos ? npos : at - command_start);
  if (at != npos) action.url = text.substr(at + 1);
  return action;
}

}  // namespace tovr::service
