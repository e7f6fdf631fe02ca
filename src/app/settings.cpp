/*
 * Keeps the application's settings in an owner-only INI file and the failed-unlock count in a
 * separate counter file. kTable ties each key to a SettingValues member and says whether reset
 * keeps it; reset, load and save all walk it through std::visit. load reads each key or falls back
 * to its default, and keeps what it ended with in file_values_. save then writes only the members
 * that changed or whose key is missing, makes the file owner-only again, writes the counter if it
 * changed, and updates the autostart entry. The unlock-counting methods write the counter file at
 * once instead of leaving it for save.
 */
#include "app/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/autostart.h"
#include "app/counter_file.h"
#include "core/errors.h"
#include "core/file.h"
#include "core/text.h"

namespace tovr::app {

namespace {

using V = SettingValues;
// The values of kept_on_reset: kKept entries survive reset(), kReset entries go back to their
// defaults.
constexpr bool kReset = false;
constexpr bool kKept = true;

const SettingEntry kTable[] = {
    {u"LastActiveViewId", &V::last_active_view_id, kReset},
    {u"LastRecordTypeId", &V::last_record_type_id, kReset},
    {u"LockInterval", &V::lock_interval, kReset},
    {u"SelfDestructOption", &V::self_destruct_option, kReset},
    {u"AutoUpdateCheck", &V::auto_update_check, kReset},
    {u"LastUpdateFtHigh", &V::last_update_ft_high, kReset},
    {u"LastUpdateFtLow", &V::last_update_ft_low, kReset},
    {u"AutoSync", &V::auto_sync, kReset},
    {u"Session", &V::session, kReset},
    {u"PasswordHint", &V::password_hint, kReset},
    {u"WindowType", &V::window_type, kReset},
    {u"WindowPosX", &V::window_pos_x, kReset},
    {u"WindowPosY", &V::window_pos_y, kReset},
    {u"WindowWidth", &V::window_width, kReset},
    {u"WindowHeight", &V::window_height, kReset},
    {u"FloatingPosX", &V::floating_pos_x, kReset},
    {u"FloatingPosY", &V::floating_pos_y, kReset},
    {u"FloatingWidth", &V::floating_width, kReset},
    {u"FloatingTransparency", &V::floating_transparency, kReset},
    {u"LastSyncFtHigh", &V::last_sync_ft_high, kReset},
    {u"LastSyncFtLow", &V::last_sync_ft_low, kReset},
    {u"ShowGettingStarted", &V::show_getting_started, kKept},
    {u"PAlength", &V::pa_length, kKept},
    {u"PAcapital_letters", &V::pa_capital_letters, kKept},
    {u"PAnumber", &V::pa_number, kKept},
    {u"PAspecial", &V::pa_special, kKept},
    {u"PAspace", &V::pa_space, kKept},
    {u"PAcopy", &V::pa_copy, kKept},
    {u"AutoStart", &V::auto_start, kKept},
    {u"MinimizeToTray", &V::minimize_to_tray, kKept},
    {u"CloseToTray", &V::close_to_tray, kKept},
    {u"TrayNoticeShown", &V::tray_notice_shown, kKept},
    {u"DefaultLayout", &V::default_layout, kReset},
    {u"ClipboardClearDelay", &V::clipboard_clear_delay, kReset},
    // Where the service is and how this client and its updates are recognised: configuration of
    // the installation rather than of the wallet, so erasing the wallet keeps them.
    {u"ServiceUrl", &V::service_url, kKept},
    {u"CaFile", &V::ca_file, kKept},
    {u"ClientSecret", &V::client_secret, kKept},
    {u"ApplicationKey", &V::application_key, kKept},
    {u"UpdatePublicKey", &V::update_public_key, kKept},
};

const QString kGroup = QStringLiteral("Settings");

QString qt_text(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// After trimming, any value from -2147483648 to 4294967295 passes; 4294967296 and text such as
// "12a" give nothing.
std::optional<qlonglong> integer_of(const QVariant& value) {
  bool ok = false;
  const qlonglong n = value.toString().trimmed().toLongLong(&ok);
  // 32-bit values, signed or unsigned: "4294967295" and "-1" are the same value.
  if (!ok || n < INT32_MIN || n > static_cast<qlonglong>(UINT32_MAX)) return std::nullopt;
  return n;
}

// Converts a value read from the file into a member's type; nullopt when it cannot be read.
std::optional<std::int32_t> read_as(const QVariant& v, std::int32_t*) {
  auto n = integer_of(v);
  if (!n) return std::nullopt;
  // Converting through uint32 keeps the low 32 bits, so a value stored unsigned reads back as the
  // signed member's value.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(*n));
}
std::optional<std::uint32_t> read_as(const QVariant& v, std::uint32_t*) {
  auto n = integer_of(v);
  if (!n) return std::nullopt;
  // A negative value such as -1 converts to 4294967295.
  return static_cast<std::uint32_t>(*n);
}
std::optional<bool> read_as(const QVariant& v, bool*) {
  // Numbers are tried first, so "0" is false and any other integer, "-1" included, is true; only
  // after that are "true" and "false" accepted, in any case.
  if (auto n = integer_of(v)) return *n != 0;
  const QString text = v.toString().trimmed().toLower();
  if (text == QLatin1String("true")) return true;
  if (text == QLatin1String("false")) return false;
  return std::nullopt;
}
std::optional<std::u16string> read_as(const QVariant& v, std::u16string*) {
  // A hand-edited value with unquoted commas reads as a list.
  if (v.typeId() == QMetaType::QStringList) return v.toStringList().join(u',').toStdU16String();
  return v.toString().toStdU16String();
}
std::optional<std::string> read_as(const QVariant& v, std::string*) {
  const QByteArray bytes = v.toByteArray();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QVariant to_variant(std::int32_t value) { return QVariant(static_cast<int>(value)); }
QVariant to_variant(std::uint32_t value) { return QVariant(static_cast<uint>(value)); }
// Booleans are stored as 1 and 0, which read_as reads back through integer_of.
QVariant to_variant(bool value) { return QVariant(value ? 1 : 0); }
QVariant to_variant(const std::u16string& value) { return QVariant(qt_text(value)); }
QVariant to_variant(const std::string& value) {
  return QVariant(QByteArray(value.data(), static_cast<qsizetype>(value.size())));
}

// Creates the file's folder (0700) when missing and the file itself (0600, empty) when missing,
// and makes an existing file owner-only before anything is written into it.
void make_owner_only_file(const std::u16string& path) {
  file::create_directories(file::parent_folder(path));
  const std::string native = to_system_utf8(path);
  // The mode given with O_CREAT applies only to a newly created file; the chmod below covers a
  // file that already existed.
  int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) throw file::FileError(path, errno);
  ::close(fd);
  if (::chmod(native.c_str(), 0600) != 0) throw file::FileError(path, errno);
}

std::u16string settings_file_for(const DataFolder& folder) {
  // An overridden data folder holds its own settings file; otherwise the file lives under
  // config_home().
  if (folder.overridden) return folder.file(u"TovrinWallet.conf");
  return config_home() + u"/Vandrel/TovrinWallet.conf";
}

std::u16string running_program_folder() {
  std::error_code ignored;
  // Asks /proc for the running executable's path; any error is ignored.
  const auto program = std::filesystem::read_symlink("/proc/self/exe", ignored);
  return file::parent_folder(from_system_utf8(program.string()));
}

}  // namespace

std::span<const SettingEntry> setting_table() { return kTable; }

Settings::Settings(DataFolder folder)
    : install_folder(running_program_folder()),
      data_folder_(std::move(folder)),
      settings_file_(settings_file_for(data_folder_)),
      attempts_left_(-1) {}

void Settings::reset() {
  const SettingValues defaults;
  SettingValues& values = *this;
  for (const SettingEntry& entry : kTable) {
    if (entry.kept_on_reset) continue;
    // Each member pointer is visited with its own type, and that member's default is copied over
    // it.
    std::visit([&](auto member) { values.*member = defaults.*member; }, entry.member);
  }
  // Going through set_attempts_left marks the counter changed, so the next save writes 0 to the
  // counter file.
  set_attempts_left(0);
  last_activity_time = 0;
  lock_requested = false;
  sync_indicator = SyncIndicator::Idle;
  account_just_created = false;
  start_up_hint = true;
}

void Settings::load() {
  const SettingValues defaults;
  SettingValues& values = *this;
  const std::string native = to_system_utf8(settings_file_);
  // Permissions are tightened before reading; unlike in save, a failing chmod is ignored here.
  if (file::file_exists(settings_file_)) ::chmod(native.c_str(), 0600);  // best effort
  QSettings stored(qt_text(settings_file_), QSettings::IniFormat);
  stored.beginGroup(kGroup);
  for (const SettingEntry& entry : kTable) {
    std::visit(
        [&](auto member) {
          using T = std::remove_reference_t<decltype(values.*member)>;
          const QString key = qt_text(entry.name);
          std::optional<T> read;
          // A missing key and an unreadable value both fall back to the default; the null T* only
          // selects the read_as overload.
          if (stored.contains(key)) read = read_as(stored.value(key), static_cast<T*>(nullptr));
          values.*member = read ? std::move(*read) : defaults.*member;
        },
        entry.member);
  }
  // file_values_ is the baseline that save compares against, so values that were loaded or
  // defaulted are not written again unless they change.
  file_values_ = values;
  attempts_left_ = read_counter_file(data_folder_.counter_file());
  counter_changed_ = false;
  start_up_hint = true;
}

void Settings::save() {
  const SettingValues& values = *this;
  // The file exists with mode 0600 before QSettings writes any value to it.
  make_owner_only_file(settings_file_);
  {
    QSettings stored(qt_text(settings_file_), QSettings::IniFormat);
    stored.beginGroup(kGroup);
    for (const SettingEntry& entry : kTable) {
      std::visit(
          [&](auto member) {
            const QString key = qt_text(entry.name);
            // A key missing from the file is written even at its default value, so after a save
            // every key in the table is present.
            if (values.*member != file_values_.*member || !stored.contains(key))
              stored.setValue(key, to_variant(values.*member));
          },
          entry.member);
    }
    stored.endGroup();
    stored.sync();
    // QSettings reports only a status, so an access error is turned into EACCES.
    if (stored.status() == QSettings::AccessError) throw file::FileError(settings_file_, EACCES);
  }
  // The file may have been replaced by a new one: it must stay owner-only.
  if (::chmod(to_system_utf8(settings_file_).c_str(), 0600) != 0)
    throw file::FileError(settings_file_, errno);
  // The baseline moves only after the write and the chmod succeed; if either throws, the next save
  // tries the changed values again.
  file_values_ = values;

  if (counter_changed_) {
    write_counter_file(data_folder_.counter_file(), attempts_left_);
    counter_changed_ = false;
  }

  // Without application_path the autostart entry is left as it is, whatever auto_start says.
  if (!application_path.empty()) {
    if (auto_start) {
      std::vector<std::u16string> command{application_path};
      // An overridden data folder is passed on, so the started program uses the same data folder.
      if (data_folder_.overridden) {
        command.push_back(u"--data-dir");
        command.push_back(data_folder_.path);
      }
      write_autostart_entry(command);
    } else {
      remove_autostart_entry();
    }
  }
}

void Settings::set_attempts_left(std::int32_t value) {
  attempts_left_ = value;
  counter_changed_ = true;
}

void Settings::set_self_destruct_option(std::int32_t value) {
  self_destruct_option = value;
  // -1 turns counting off and leaves the counter as it is; any other option restarts the count at
  // that value.
  if (value != -1) set_attempts_left(value);
}

FailedUnlock Settings::count_failed_unlock() {
  FailedUnlock result;
  // With counting off, no file is read or written, and the result says counting is false.
  if (self_destruct_option == -1) return result;
  std::int32_t left = read_counter_file(data_folder_.counter_file());
  // A negative counter starts from the full option: with option 3 the first failure leaves 2, and
  // the erase becomes due once the count reaches 0.
  if (left < 0) left = self_destruct_option;
  --left;
  // Written right away, and counter_changed_ is cleared because the file now holds the value.
  write_counter_file(data_folder_.counter_file(), left);
  attempts_left_ = left;
  counter_changed_ = false;
  result.counting = true;
  result.attempts_left = left;
  result.erase_due = left <= 0;
  return result;
}

void Settings::remove_attempts_left() {
  remove_counter_file(data_folder_.counter_file());
  attempts_left_ = -1;
  counter_changed_ = false;
}

void Settings::count_successful_unlock() {
  // Usually the file holds that value already: the unlock then writes nothing (no flush to wait
  // for between the password and the open wallet).
  if (read_counter_file(data_folder_.counter_file()) == self_destruct_option) {
    attempts_left_ = self_destruct_option;
    counter_changed_ = false;
    return;
  }
  set_attempts_left(self_destruct_option);
  try {
    write_counter_file(data_folder_.counter_file(), attempts_left_);
    counter_changed_ = false;
  } catch (const file::FileError&) {
    // The unlock itself succeeded; the counter stays marked changed and save() writes it.
  }
}

}  // namespace tovr::app
