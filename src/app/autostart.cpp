#include "app/autostart.h"

#include <cerrno>

#include "app/data_folder.h"
#include "core/errors.h"
#include "core/file.h"
#include "core/text.h"

namespace tovr::app {

namespace {

// One argument of the Exec key: the quoting rule (backslash before " ` $ and \ inside double
// quotes), then the string-value rule that doubles every backslash again, and %% for a literal %.
std::u16string exec_argument(const std::u16string& argument) {
  std::u16string quoted = u"\"";
  for (char16_t c : argument) {
    if (c < 0x20 || c == 0x7F)
      throw InternalError(u"autostart entry: control character in the command");
    if (c == u'"' || c == u'`' || c == u'$') {
      quoted += u"\\\\";  // two backslashes: one escaping c, itself escaped for the string
      quoted += c;
    } else if (c == u'\\') {
      quoted += u"\\\\\\\\";  // four backslashes stand for one
    } else if (c == u'%') {
      quoted += u"%%";
    } else {
      quoted += c;
    }
  }
  return quoted + u"\"";
}

}  // namespace

std::u16string autostart_entry_path() {
  return config_home() + u"/autostart/tovrin-wallet.desktop";
}

void write_autostart_entry(const std::vector<std::u16string>& command) {
  if (command.empty()) throw InternalError(u"autostart entry: no command");
  std::u16string exec;
  for (const std::u16string& argument : command) {
    if (!exec.empty()) exec += u' ';
    exec += exec_argument(argument);
  }
  std::string content = "[Desktop Entry]\nType=Application\nName=Tovrin Wallet\n";
  content += "Exec=" + to_system_utf8(exec) + "\n";
  content += "Terminal=false\nX-GNOME-Autostart-enabled=true\n";

  const std::u16string path = autostart_entry_path();
  file::create_directories(file::parent_folder(path));
  file::write_file_atomically(path, content);
}

void remove_autostart_entry() {
  const std::u16string path = autostart_entry_path();
  try {
    file::delete_file(path);
  } catch (const file::FileError& e) {
    if (e.error_number() != ENOENT) throw;
  }
}

}  // namespace tovr::app
