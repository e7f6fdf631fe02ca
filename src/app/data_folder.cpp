/*
 * Finds the folder a wallet's files live in. An explicit path wins, then TOVRIN_DATA_DIR, then a
 * fixed subfolder of the XDG data home. Each is made absolute and stripped of trailing slashes,
 * and the folder is created where possible. An override that names the same folder as the default
 * counts as the default.
 */
#include "app/data_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "core/errors.h"
#include "core/file.h"
#include "core/text.h"

namespace tovr::app {

namespace {

// An unset variable and one set to an empty value both answer empty, and callers treat them alike.
std::u16string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? from_system_utf8(value) : std::u16string();
}

// The base-directory rules ignore relative values of the XDG variables.
std::u16string xdg_folder(const char* variable, std::u16string_view fallback_under_home) {
  std::u16string value = environment(variable);
  // For example, XDG_DATA_HOME=data is relative and is ignored, giving home + "/.local/share".
  if (!value.empty() && value.front() == u'/') return value;
  return home_folder() + u"/" + std::u16string(fallback_under_home);
}

std::u16string absolute_without_trailing_separator(std::u16string_view folder) {
  std::filesystem::path p(to_system_utf8(folder));
  std::error_code ignored;
  if (p.is_relative()) p = std::filesystem::absolute(p, ignored);
  // Normalising removes dot segments but can leave a trailing slash, which the loop strips without
  // touching a lone root: "/srv/w/./" gives "/srv/w", and "/" stays "/".
  std::u16string text = from_system_utf8(p.lexically_normal().string());
  while (text.size() > 1 && text.back() == u'/') text.pop_back();
  return text;
}

}  // namespace

std::u16string DataFolder::file(std::u16string_view name) const {
  return path + u"/" + std::u16string(name);
}

std::u16string home_folder() {
  std::u16string home = environment("HOME");
  if (!home.empty()) return home;
  // Reached only when HOME is unset or empty. The password entry is tried next, and when that
  // lookup fails too, the root folder is used.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir)
    return from_system_utf8(found->pw_dir);
  return u"/";
}

std::u16string config_home() { return xdg_folder("XDG_CONFIG_HOME", u".config"); }

std::u16string data_home() { return xdg_folder("XDG_DATA_HOME", u".local/share"); }

DataFolder locate_data_folder(std::u16string_view explicit_folder) {
  DataFolder folder;
  // Computed even when an override is chosen, because the equivalence check below needs it.
  const std::u16string default_path =
      absolute_without_trailing_separator(data_home() + u"/Vandrel/TovrinWallet");
  std::u16string chosen(explicit_folder);
  if (chosen.empty()) chosen = environment("TOVRIN_DATA_DIR");
  if (!chosen.empty()) {
    folder.path = absolute_without_trailing_separator(chosen);
    folder.overridden = true;
  } else {
    folder.path = default_path;
  }
  try {
    file::create_directories(folder.path);
  } catch (const file::FileError&) {
    // Not reported here: opening the wallet in it fails and shows why.
  }
  // The default folder named another way (its own path, a link to it) is still the default: its
  // settings, self-destruct included, stay in force.
  if (folder.overridden) {
    std::error_code ignored;
    // equivalent needs both paths to exist. On any error it answers false and the folder keeps
    // counting as overridden.
    if (std::filesystem::equivalent(to_system_utf8(folder.path), to_system_utf8(default_path),
                                    ignored))
      folder.overridden = false;
  }
  return folder;
}

}  // namespace tovr::app
