/*
 * Checks where locate_data_folder puts the wallet's folder. An explicit folder comes first, then a
 * non-empty TOVRIN_DATA_DIR, then the application's folder under an absolute XDG_DATA_HOME or
 * ~/.local/share. Each located folder gets mode 0700 and names wallet.db and wallet.ini inside it.
 * It counts as overridden, and so holds its own settings file, only when its normalised path
 * differs from the default. XDG_CONFIG_HOME falls back to ~/.config by the same rules.
 */
#include "app/data_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "app/settings.h"
#include "core/text.h"
#include "user_folders.h"

namespace tovr::app {
namespace {

using DataFolderTest = test::UserFolders;

TEST_F(DataFolderTest, ChoiceAndOverrides) {
  const std::string cwd = std::filesystem::current_path().string();
  struct Case {
    const char* label;
    std::string explicit_folder;
    std::optional<std::string> env_folder;  // TOVRIN_DATA_DIR
    std::optional<std::string> xdg_data;    // nullopt: the fixture's folder
    std::string expected;
    bool overridden;
  };
  const Case cases[] = {
      {"default", "", std::nullopt, std::nullopt, data_home() + "/Vandrel/TovrinWallet", false},
      {"no XDG_DATA_HOME", "", std::nullopt, "", home() + "/.local/share/Vandrel/TovrinWallet",
       false},
      {"relative XDG_DATA_HOME is ignored", "", std::nullopt, "rel/data",
       home() + "/.local/share/Vandrel/TovrinWallet", false},
      {"environment", "", root().file("env-dir"), std::nullopt, root().file("env-dir"), true},
      {"empty environment", "", "", std::nullopt, data_home() + "/Vandrel/TovrinWallet", false},
      {"explicit beats environment", root().file("cli-dir/"), root().file("env-dir"), std::nullopt,
       root().file("cli-dir"), true},
      {"explicit relative", "portable//wallet/", std::nullopt, std::nullopt,
       cwd + "/portable/wallet", true},
      // Naming the default folder does not move its settings (self-destruct included) away.
      {"the default named explicitly", data_home() + "/Vandrel//TovrinWallet/", std::nullopt,
       std::nullopt, data_home() + "/Vandrel/TovrinWallet", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    set_env("TOVRIN_DATA_DIR", c.env_folder);
    // An empty xdg_data means the variable is unset, and nullopt means the fixture's own data
    // folder; an unset or relative value falls back to ~/.local/share.
    if (c.xdg_data && c.xdg_data->empty())
      set_env("XDG_DATA_HOME", std::nullopt);
    else
      set_env("XDG_DATA_HOME", c.xdg_data ? *c.xdg_data : data_home());
    // The relative case resolves against the working directory, so its folder is removed first and
    // must be created again with mode 0700.
    if (c.expected.rfind(cwd + "/portable", 0) == 0) std::filesystem::remove_all(cwd + "/portable");

    // An empty explicit folder means none was given, so the environment and XDG rules decide.
    DataFolder folder = locate_data_folder(from_system_utf8(c.explicit_folder));
    EXPECT_EQ(to_system_utf8(folder.path), c.expected);
    EXPECT_EQ(folder.overridden, c.overridden);
    EXPECT_EQ(test::mode_of(c.expected), 0700);
    EXPECT_EQ(to_system_utf8(folder.wallet_file()), c.expected + "/wallet.db");
    EXPECT_EQ(to_system_utf8(folder.counter_file()), c.expected + "/wallet.ini");

    // One overridden folder is one whole wallet: its settings live inside it.
    Settings settings(folder);
    EXPECT_EQ(to_system_utf8(settings.settings_file()),
              c.overridden ? c.expected + "/TovrinWallet.conf"
                           : config_home() + "/Vandrel/TovrinWallet.conf");
  }
  std::filesystem::remove_all(cwd + "/portable");

  // Nor does a link to it.
  set_env("TOVRIN_DATA_DIR", std::nullopt);
  set_env("XDG_DATA_HOME", data_home());
  // The link's path is kept as spelled, but because it reaches the default folder it is not
  // overridden.
  std::filesystem::create_symlink(data_home() + "/Vandrel/TovrinWallet", root().file("link"));
  const DataFolder linked = locate_data_folder(from_system_utf8(root().file("link")));
  EXPECT_EQ(to_system_utf8(linked.path), root().file("link"));
  EXPECT_FALSE(linked.overridden);
}

TEST_F(DataFolderTest, AFolderThatCannotBeCreatedIsNotReportedHere) {
  tovr::test::write_file(root().file("plain-file"), "x");
  DataFolder folder;
  // Locating only names and prepares the folder; a path beneath a plain file cannot be created,
  // yet nothing is thrown and the folder still counts as overridden.
  EXPECT_NO_THROW(folder = locate_data_folder(from_system_utf8(root().file("plain-file/wallet"))));
  EXPECT_EQ(to_system_utf8(folder.path), root().file("plain-file/wallet"));
  EXPECT_TRUE(folder.overridden);
}

TEST_F(DataFolderTest, ConfigHomeFollowsTheBaseDirectoryRules) {
  struct Case {
    std::optional<std::string> xdg_config;
    std::string expected;
  };
  const Case cases[] = {
      {config_home(), config_home()},
      {std::nullopt, home() + "/.config"},
      {"", home() + "/.config"},
      {"relative/config", home() + "/.config"},
  };
  for (const Case& c : cases) {
    set_env("XDG_CONFIG_HOME", c.xdg_config);
    EXPECT_EQ(to_system_utf8(app::config_home()), c.expected) << c.xdg_config.value_or("(unset)");
  }
  set_env("HOME", std::nullopt);  // then the password database names the home folder
  EXPECT_FALSE(app::home_folder().empty());
}

}  // namespace
}  // namespace tovr::app
