#pragma once
// The application's command line and the name under which its one instance per user and data
// folder answers.
#include <optional>
#include <string>
#include <vector>

namespace tovr::app {

struct CommandLine {
  /// "Kill" in any case, with or without a leading "/", "-" or "--": ask a running instance to
  /// exit, and never start one.
  bool kill = false;
  /// --data-dir DIR or --data-dir=DIR; empty for the default folder.
  std::u16string data_dir;
  /// Parameters that mean nothing here (reported, then ignored).
  std::vector<std::u16string> unknown;
};

/// arguments without the program name.
CommandLine parse_command_line(const std::vector<std::u16string>& arguments);

/// The local socket of the instance for data_folder: runtime_dir (the owner-only
/// $XDG_RUNTIME_DIR) + "/tovrin-wallet-" + a digest of the folder's path, so that wallets in
/// different folders run side by side and the name reveals nothing of the path.
std::u16string instance_socket_path(const std::u16string& runtime_dir,
                                    const std::u16string& data_folder);

}  // namespace tovr::app
