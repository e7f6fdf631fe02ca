#include "user_folders.h"

#include <sys/stat.h>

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
  // Last set, first put back: a variable set twice ends as it was before the first.
  while (!variables_.empty()) variables_.pop_back();
}

void UserFolders::set_env(const std::string& name, const std::optional<std::string>& value) {
  variables_.push_back(std::make_unique<tovr::test::EnvironmentGuard>(name, value));
}

int mode_of(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

}  // namespace tovr::app::test
