#include "user_folders.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

namespace tovr::app::test {

void UserFolders::SetUp() {
  std::filesystem::create_directories(home());
  set_env("HOME", home());
  set_env("XDG_CONFIG_HOME", config_home());
  set_env("XDG_DATA_HOME", data_home());
  set_env("TOVRIN_DATA_DIR", std::nullopt);
}

void UserFolders::TearDown() {
  for (const auto& [name, value] : saved_) {
    if (value)
      ::setenv(name.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  }
  saved_.clear();
}

void UserFolders::set_env(const std::string& name, const std::optional<std::string>& value) {
  if (!saved_.count(name)) {
    const char* old = std::getenv(name.c_str());
    saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
  }
  if (value)
    ::setenv(name.c_str(), value->c_str(), 1);
  else
    ::unsetenv(name.c_str());
}

int mode_of(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

}  // namespace tovr::app::test
