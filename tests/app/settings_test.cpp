/*
 * Tests Settings, which keeps each named value of setting_table in an INI file and the
 * self-destruct attempts in the data folder's counter file. The INI file is per user, or lives
 * inside an overridden folder. load falls back to a value's default when it is missing or
 * unreadable. save writes only what this object changed, so edits from another process survive,
 * and it makes folders 0700 and files 0600. reset returns memory to defaults except the kept user
 * choices, while failed unlocks reach the counter file at once. The autostart desktop entry
 * follows auto_start whenever an application path is set.
 */
#include "app/settings.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QString>
#include <filesystem>
#include <set>
#include <type_traits>

#include "app/autostart.h"
#include "app/counter_file.h"
#include "core/errors.h"
#include "core/text.h"
#include "protocol/defaults.h"
#include "user_folders.h"

namespace tovr::app {
namespace {

std::string utf8(std::u16string_view text) { return to_system_utf8(text); }

class SettingsTest : public test::UserFolders {
 protected:
  // With no argument the folder follows the fixture's environment, giving the default folder whose
  // settings sit in the per-user file.
  DataFolder default_folder() { return locate_data_folder(); }
  std::string settings_path() { return config_home() + "/Vandrel/TovrinWallet.conf"; }

  // What the settings file holds for a name, as text.
  static QString stored_text(const std::string& file, std::u16string_view name) {
    QSettings stored(QString::fromStdString(file), QSettings::IniFormat);
    return stored
        .value(QStringLiteral("Settings/") + QString::fromStdU16String(std::u16string(name)))
        .toString();
  }
};

// Every value moved away from its default, each to a different value; texts carry characters the
// file format must escape.
void change_all(SettingValues& values) {
  // n is the entry's 1-based position, which makes every value distinct: as an int32, entry 3 gets
  // -1003 and entry 4 gets 1004; as a uint32, entry 3 gets 0xFFFFFF03, near the top of the range.
  int n = 0;
  for (const SettingEntry& entry : setting_table()) {
    ++n;
    // entry.member is a variant of member pointers; the generic lambda is instantiated for each
    // pointer type, and if constexpr picks the change that suits that member's type.
    std::visit(
        [&](auto member) {
          auto& value = values.*member;
          using T = std::remove_reference_t<decltype(value)>;
          if constexpr (std::is_same_v<T, bool>) {
            value = !value;
          } else if constexpr (std::is_same_v<T, std::int32_t>) {
            value = n % 2 ? -1000 - n : 1000 + n;
          } else if constexpr (std::is_same_v<T, std::uint32_t>) {
            value = 0xFFFFFF00u + static_cast<std::uint32_t>(n);
          } else if constexpr (std::is_same_v<T, std::u16string>) {
            value =
                u"{\"username\":\"a@b.c\", \"k\":\"x,y;z\"}\n@ \\ = [x] \u00e9\u20ac\U0001F600 " +
                to_decimal(static_cast<std::uint32_t>(n));
          } else {
            // Any other member type gets bytes a text file must escape: a NUL, control and high
            // bytes, a newline, a comma, and text shaped like the INI format's byte-array marker.
            value = std::string("\0\x01\xff@ByteArray(x)\n,", 19) + std::to_string(n);
          }
        },
        entry.member);
  }
}

TEST_F(SettingsTest, DefaultsUnderTheirNames) {
  Settings settings(default_folder());
  settings.load();
  // The cast compares only the stored values; without any file they must equal a
  // default-constructed SettingValues.
  EXPECT_TRUE(static_cast<const SettingValues&>(settings) == SettingValues{});
  EXPECT_EQ(settings.attempts_left(), -1);  // no counter file
  EXPECT_TRUE(settings.start_up_hint);
  settings.save();

  // The text each name must hold after saving defaults; -2147483648 is the int32 minimum written
  // as decimal.
  const std::map<std::u16string, std::string> expected = {
      {u"LastActiveViewId", "2500"},
      {u"LastRecordTypeId", "0"},
      {u"LockInterval", "60"},
      {u"SelfDestructOption", "-1"},
      {u"AutoUpdateCheck", "1"},
      {u"LastUpdateFtHigh", "0"},
      {u"LastUpdateFtLow", "0"},
      {u"AutoSync", "1"},
      {u"Session", ""},
      {u"PasswordHint", ""},
      {u"WindowType", "0"},
      {u"WindowPosX", "-2147483648"},
      {u"WindowPosY", "-2147483648"},
      {u"WindowWidth", "800"},
      {u"WindowHeight", "600"},
      {u"FloatingPosX", "-2147483648"},
      {u"FloatingPosY", "-2147483648"},
      {u"FloatingWidth", "282"},
      {u"FloatingTransparency", "80"},
      {u"LastSyncFtHigh", "0"},
      {u"LastSyncFtLow", "0"},
      {u"ShowGettingStarted", "0"},
      {u"PAlength", "8"},
      {u"PAcapital_letters", "1"},
      {u"PAnumber", "1"},
      {u"PAspecial", "1"},
      {u"PAspace", "0"},
      {u"PAcopy", "1"},
      {u"AutoStart", "0"},
      {u"MinimizeToTray", "1"},
      {u"CloseToTray", "1"},
      {u"TrayNoticeShown", "0"},
      {u"DefaultLayout", ""},
      {u"ClipboardClearDelay", "20"},
      {u"ServiceUrl", utf8(protocol::defaults::kServiceUrl)},
      {u"CaFile", ""},
      {u"ClientSecret", utf8(protocol::defaults::kClientSecret)},
      {u"ApplicationKey", utf8(protocol::defaults::kApplicationKey)},
      {u"UpdatePublicKey", ""},
  };
  std::set<std::u16string> names;
  for (const SettingEntry& entry : setting_table()) {
    // Each name must appear once in the table and once in this map; the size check after the loop
    // catches a map name the table lacks.
    EXPECT_TRUE(names.insert(std::u16string(entry.name)).second) << utf8(entry.name) << " twice";
    auto it = expected.find(std::u16string(entry.name));
    if (it == expected.end()) {
      ADD_FAILURE() << "unexpected setting " << utf8(entry.name);
      continue;
    }
    EXPECT_EQ(stored_text(settings_path(), entry.name).toStdString(), it->second)
        << utf8(entry.name);
  }
  EXPECT_EQ(names.size(), expected.size());
}

TEST_F(SettingsTest, EveryValueSurvivesSaveAndLoad) {
  Settings first(default_folder());
  first.load();
  change_all(first);
  // The counter lives in its own file rather than in SettingValues, so it is compared on its own
  // after the reload.
  first.set_attempts_left(4);
  first.save();

  Settings second(default_folder());
  second.load();
  EXPECT_TRUE(static_cast<const SettingValues&>(second) ==
              static_cast<const SettingValues&>(first));
  EXPECT_EQ(second.session, first.session);  // shows the text when the comparison above fails
  EXPECT_EQ(second.default_layout, first.default_layout);
  EXPECT_EQ(second.attempts_left(), 4);
}

TEST_F(SettingsTest, MissingOrUnreadableValuesTakeTheirDefaults) {
  std::filesystem::create_directories(config_home() + "/Vandrel");
  // Text that is not a number keeps its default, as does 99999999999, which exceeds 32 bits.
  // 4294967295 fits in 32 bits and is taken as those bits, and true is read as a boolean.
  tovr::test::write_file(settings_path(),
                         "[Settings]\nLockInterval=5\nAutoSync=maybe\nWindowWidth=wide\n"
                         "WindowPosX=4294967295\nPAspace=true\nLastSyncFtLow=4294967295\n"
                         "PasswordHint=one, two\nFloatingWidth=99999999999\n");
  Settings settings(default_folder());
  settings.load();
  SettingValues expected;
  expected.lock_interval = 5;
  expected.window_pos_x = -1;  // the same 32 bits
  expected.pa_space = true;
  expected.last_sync_ft_low = 0xFFFFFFFFu;
  expected.password_hint = u"one,two";  // read as a list by the file format, joined again
  EXPECT_TRUE(static_cast<const SettingValues&>(settings) == expected);
  EXPECT_EQ(settings.password_hint, expected.password_hint);
}

TEST_F(SettingsTest, ResetKeepsAssistantTrayAndStartUpOptions) {
  // Erasing all data resets the security, sync and window values and keeps the user's
  // password-assistant, tray and start-up choices and where the service is.
  const std::set<std::u16string> kept = {
      u"PAlength",           u"PAcapital_letters", u"PAnumber",
      u"PAspecial",          u"PAspace",           u"PAcopy",
      u"AutoStart",          u"MinimizeToTray",    u"CloseToTray",
      u"ShowGettingStarted", u"ServiceUrl",        u"CaFile",
      u"ClientSecret",       u"ApplicationKey",    u"UpdatePublicKey",
      u"TrayNoticeShown"};
  Settings settings(default_folder());
  settings.load();
  change_all(settings);
  settings.save();
  settings.set_attempts_left(3);
  settings.last_activity_time = 1234;
  settings.lock_requested = true;
  settings.sync_indicator = SyncIndicator::Failed;
  settings.account_just_created = true;
  settings.start_up_hint = false;
  // This copy keeps only the stored values; the runtime fields set above are checked one by one
  // after reset.
  const SettingValues changed = settings;
  const SettingValues defaults;

  settings.reset();
  for (const SettingEntry& entry : setting_table()) {
    std::visit(
        [&](auto member) {
          // A kept entry must still hold its changed value and any other entry its default, both
          // read through the same member pointer.
          const bool keep = kept.count(std::u16string(entry.name)) > 0;
          EXPECT_TRUE(settings.*member == (keep ? changed.*member : defaults.*member))
              << utf8(entry.name) << (keep ? " should be kept" : " should be reset");
        },
        entry.member);
  }
  EXPECT_EQ(settings.lock_interval, 60);
  EXPECT_EQ(settings.self_destruct_option, -1);
  EXPECT_TRUE(settings.auto_sync);
  // After reset the counter reads 0, not the -1 of a missing file, and that 0 is what save writes.
  EXPECT_EQ(settings.attempts_left(), 0);
  EXPECT_EQ(settings.last_activity_time, 0);
  EXPECT_FALSE(settings.lock_requested);
  EXPECT_EQ(settings.sync_indicator, SyncIndicator::Idle);
  EXPECT_FALSE(settings.account_just_created);
  EXPECT_TRUE(settings.start_up_hint);

  // Reset changes memory only; saving makes it stick, counter included.
  Settings unchanged(default_folder());
  unchanged.load();
  EXPECT_TRUE(static_cast<const SettingValues&>(unchanged) == changed);
  settings.save();
  Settings reloaded(default_folder());
  reloaded.load();
  EXPECT_TRUE(static_cast<const SettingValues&>(reloaded) ==
              static_cast<const SettingValues&>(settings));
  EXPECT_EQ(reloaded.attempts_left(), 0);
}

TEST_F(SettingsTest, FilesAreOwnerOnly) {
  Settings settings(default_folder());
  settings.load();
  settings.session = u"{\"authkey\":\"secret\"}";
  settings.set_attempts_left(5);
  settings.save();
  EXPECT_EQ(test::mode_of(config_home() + "/Vandrel"), 0700);
  EXPECT_EQ(test::mode_of(settings_path()), 0600);
  EXPECT_EQ(test::mode_of(data_home() + "/Vandrel/TovrinWallet"), 0700);
  EXPECT_EQ(test::mode_of(data_home() + "/Vandrel/TovrinWallet/wallet.ini"), 0600);

  // A file another program left readable to others is made owner-only again.
  std::filesystem::permissions(settings_path(), std::filesystem::perms(0644));
  settings.session = u"{\"authkey\":\"other\"}";
  settings.save();
  EXPECT_EQ(test::mode_of(settings_path()), 0600);
}

TEST_F(SettingsTest, SaveKeepsWhatAnotherProcessChanged) {
  // Both objects load before either saves, so a save that wrote every value would put back the
  // service_url that app loaded.
  Settings app(default_folder()), tool(default_folder());
  app.load();
  tool.load();
  tool.service_url = u"https://wallet.example.org";
  tool.save();
  app.lock_interval = 5;
  app.save();  // writes its own change only

  Settings reloaded(default_folder());
  reloaded.load();
  EXPECT_EQ(reloaded.service_url, u"https://wallet.example.org");
  EXPECT_EQ(reloaded.lock_interval, 5);
}

TEST_F(SettingsTest, SaveFailureIsReported) {
  // A plain file where the config folder must go makes creating it fail, and save reports that as
  // FileError.
  tovr::test::write_file(root().file("config-file"), "not a folder");
  set_env("XDG_CONFIG_HOME", root().file("config-file"));
  Settings settings(default_folder());
  settings.load();
  settings.lock_interval = 5;
  EXPECT_THROW(settings.save(), file::FileError);
}

TEST_F(SettingsTest, OverriddenFolderHoldsItsOwnSettings) {
  // Each overridden folder has its own settings file, so a session saved in one is not seen in the
  // other and the per-user file is never created.
  DataFolder one = locate_data_folder(from_system_utf8(root().file("device-one")));
  DataFolder two = locate_data_folder(from_system_utf8(root().file("device-two")));
  Settings first(one);
  first.load();
  first.session = u"{\"userid\":\"1\"}";
  first.save();
  Settings second(two);
  second.load();
  EXPECT_EQ(second.session, u"");
  EXPECT_EQ(test::mode_of(root().file("device-one/TovrinWallet.conf")), 0600);
  EXPECT_EQ(test::mode_of(settings_path()), -1);  // the per-user file is not touched
}

TEST_F(SettingsTest, FailedUnlocksCountDownToTheErase) {
  Settings settings(default_folder());
  settings.load();
  settings.set_self_destruct_option(5);
  settings.save();
  // Setting the option and saving writes the counter file with the full count of 5.
  const std::u16string counter = settings.data_folder().counter_file();
  EXPECT_EQ(read_counter_file(counter), 5);

  // The fourth failure leaves one attempt; the fifth erases. Each count is on disk at once.
  for (int failure = 1; failure <= 5; ++failure) {
    // Each failure is written before count_failed_unlock returns: 5 goes to 4, 3, 2 and 1, and the
    // fifth reaches 0 with erase_due set.
    FailedUnlock result = settings.count_failed_unlock();
    EXPECT_TRUE(result.counting);
    EXPECT_EQ(result.attempts_left, 5 - failure);
    EXPECT_EQ(result.erase_due, failure == 5);
    EXPECT_EQ(read_counter_file(counter), 5 - failure);
  }
  settings.reset();
  settings.save();
  EXPECT_EQ(read_counter_file(counter), 0);
  EXPECT_EQ(settings.self_destruct_option, -1);
}

TEST_F(SettingsTest, FailedUnlockCases) {
  struct Case {
    const char* label;
    std::int32_t option;
    std::int32_t in_memory;
    std::optional<std::int32_t> on_disk;  // nullopt: no counter file
    FailedUnlock expected;
    std::optional<std::int32_t> on_disk_after;
  };
  // The disk wins over memory when both exist, so memory 5 with disk 2 gives 1. With no file, or a
  // counter of -1, counting starts from the option: 5 gives 4 and 15 gives 14. A counter already
  // at 0 goes to -1 with erase_due set again.
  const Case cases[] = {
      {"off: nothing counted", -1, 3, 3, {false, 0, false}, 3},
      {"off without a file", -1, -1, std::nullopt, {false, 0, false}, std::nullopt},
      {"counts down", 10, 10, 10, {true, 9, false}, 9},
      {"last attempt", 5, 1, 1, {true, 0, true}, 0},
      {"another process counted meanwhile", 5, 5, 2, {true, 1, false}, 1},
      {"lost counter file counts from the option", 5, 5, std::nullopt, {true, 4, false}, 4},
      {"counter never set counts from the option", 15, -1, -1, {true, 14, false}, 14},
      {"an interrupted erase is finished", 5, 0, 0, {true, -1, true}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Settings settings(default_folder());
    const std::u16string counter = settings.data_folder().counter_file();
    // Each case starts without a counter file unless on_disk names one, and it assigns the option
    // field directly, since set_self_destruct_option would restart the count.
    std::filesystem::remove(utf8(counter));
    if (c.on_disk) write_counter_file(counter, *c.on_disk);
    settings.self_destruct_option = c.option;
    settings.set_attempts_left(c.in_memory);

    FailedUnlock result = settings.count_failed_unlock();
    EXPECT_EQ(result.counting, c.expected.counting);
    // attempts_left is compared only while counting, since it means nothing when self-destruct is
    // off.
    if (result.counting) {
      EXPECT_EQ(result.attempts_left, c.expected.attempts_left);
      EXPECT_EQ(settings.attempts_left(), c.expected.attempts_left);
    }
    EXPECT_EQ(result.erase_due, c.expected.erase_due);
    if (c.on_disk_after)
      EXPECT_EQ(read_counter_file(counter), *c.on_disk_after);
    else
      EXPECT_FALSE(std::filesystem::exists(utf8(counter)));
  }
}

TEST_F(SettingsTest, UnlockAndChoosingSelfDestructRestartTheCount) {
  Settings settings(default_folder());
  settings.load();
  settings.set_self_destruct_option(5);
  settings.save();
  // Two failures bring the count to 3, and the successful unlock puts the full 5 back.
  settings.count_failed_unlock();
  settings.count_failed_unlock();
  settings.count_successful_unlock();  // written without waiting for save()
  EXPECT_EQ(read_counter_file(settings.data_folder().counter_file()), 5);

  // The count goes from 5 to 4 here, and choosing 10 then gives 10 rather than 10 less the
  // failures.
  settings.count_failed_unlock();
  settings.set_self_destruct_option(10);  // "After 10 attempts" after failures: 10 again
  settings.save();
  EXPECT_EQ(read_counter_file(settings.data_folder().counter_file()), 10);

  settings.set_self_destruct_option(-1);  // off leaves the counter alone
  EXPECT_EQ(settings.attempts_left(), 10);
}

TEST_F(SettingsTest, AutoStartEntryFollowsTheSetting) {
  const std::string entry = config_home() + "/autostart/tovrin-wallet.desktop";
  EXPECT_EQ(utf8(autostart_entry_path()), entry);
  // The folder name holds a space and a $, and the Exec line's quoting must carry both.
  DataFolder folder = locate_data_folder(from_system_utf8(root().file("my $wallet")));
  Settings settings(folder);
  settings.load();
  settings.application_path = u"/opt/tovrin 1/bin/tovrin-wallet";
  settings.auto_start = true;
  settings.save();
  const std::string content = tovr::test::read_file(entry);
  EXPECT_NE(content.find("[Desktop Entry]\n"), std::string::npos);
  EXPECT_NE(content.find("\nType=Application\n"), std::string::npos);
  // Each argument quoted; $ escaped for the quoting rule, that backslash doubled for the string.
  EXPECT_NE(content.find("\nExec=\"/opt/tovrin 1/bin/tovrin-wallet\" \"--data-dir\" \"" +
                         root().file("my \\\\$wallet") + "\"\n"),
            std::string::npos)
      << content;

  // The tool (no application path) leaves the entry alone whatever the setting says.
  Settings tool(folder);
  tool.load();
  tool.auto_start = false;
  tool.save();
  EXPECT_TRUE(std::filesystem::exists(entry));

  settings.auto_start = false;
  settings.save();
  EXPECT_FALSE(std::filesystem::exists(entry));
  settings.save();  // nothing to remove is fine
}

TEST_F(SettingsTest, AutoStartExecEscapes) {
  struct Case {
    std::u16string argument;
    std::string written;
  };
  // Escaping comes in two layers. The quoting rule puts a backslash before ", `, $ and \, then the
  // string rule doubles every backslash, and % becomes %%. So " is written as \\" and one
  // backslash as four.
  const Case cases[] = {
      {u"/plain/path", "\"/plain/path\""},
      {u"/a \"quoted\" name", "\"/a \\\\\"quoted\\\\\" name\""},
      {u"/back\\slash", "\"/back\\\\\\\\slash\""},
      {u"/cost`s $5 100%", "\"/cost\\\\`s \\\\$5 100%%\""},
      {u"/caf\u00e9", "\"/caf\xc3\xa9\""},
  };
  for (const Case& c : cases) {
    write_autostart_entry({c.argument});
    const std::string content = tovr::test::read_file(utf8(autostart_entry_path()));
    EXPECT_NE(content.find("\nExec=" + c.written + "\n"), std::string::npos) << content;
  }
  // Both an argument containing a newline and an empty argument list are refused with
  // InternalError.
  EXPECT_THROW(write_autostart_entry({u"/evil\nExec=/bin/sh"}), InternalError);
  EXPECT_THROW(write_autostart_entry({}), InternalError);
}

}  // namespace
}  // namespace tovr::app
