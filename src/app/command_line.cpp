/*
 * Turns the arguments into a CommandLine and derives each data folder's socket path from a hash of
 * that folder.
 */
#include "app/command_line.h"

#include "core/text.h"
#include "wallet/crypto.h"

namespace tovr::app {

CommandLine parse_command_line(const std::vector<std::u16string>& arguments) {
  CommandLine result;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::u16string& argument = arguments[i];
    // A final --data-dir with no value falls through and ends up in unknown.
    if (argument == u"--data-dir" && i + 1 < arguments.size()) {
      result.data_dir = arguments[++i];
      continue;
    }
    if (argument.starts_with(u"--data-dir=")) {
      // 11 is the length of "--data-dir="; a later data-dir argument overrides an earlier one.
      result.data_dir = argument.substr(11);
      continue;
    }
    std::u16string_view word = argument;
    if (word.starts_with(u"--"))
      word.remove_prefix(2);
    else if (word.starts_with(u"/") || word.starts_with(u"-"))
      word.remove_prefix(1);
    // "/KILL", "-kill" and "--Kill" all reduce to "kill".
    if (ascii_lower(word) == u"kill") {
      result.kill = true;
      continue;
    }
    result.unknown.push_back(argument);
  }
  return result;
}

std::u16string instance_socket_path(const std::u16string& runtime_dir,
                                    const std::u16string& data_folder) {
  wallet::Hash hash;
  hash.update(to_utf8(data_folder));
  // The hex digest is cut to 16 characters, which is 64 bits of the hash.
  const std::string digest = wallet::Hash::hex(hash.final()).substr(0, 16);
  return runtime_dir + u"/tovrin-wallet-" + widen(digest);
}

}  // namespace tovr::app
