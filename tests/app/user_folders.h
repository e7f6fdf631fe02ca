#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/process_state.h"
#include "support/temp_dir.h"

namespace tovr::app::test {

/// Points HOME, XDG_CONFIG_HOME and XDG_DATA_HOME into a fresh temporary folder and clears
/// TOVRIN_DATA_DIR for one test; the previous environment comes back afterwards.
class UserFolders : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  /// Sets (or, with nullopt, removes) an environment variable until the end of the test.
  void set_env(const std::string& name, const std::optional<std::string>& value);

  std::string home() const { return root_.file("home"); }
  std::string config_home() const { return root_.file("config"); }
  std::string data_home() const { return root_.file("data"); }
  const tovr::test::TempDir& root() const { return root_; }

 private:
  tovr::test::TempDir root_;
  std::vector<std::unique_ptr<tovr::test::EnvironmentGuard>> variables_;
};

/// The permission bits of a file or folder, or -1 when it does not exist.
int mode_of(const std::string& path);

}  // namespace tovr::app::test
