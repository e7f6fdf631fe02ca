// config: the settings that make sense without a window.
#include <array>
#include <filesystem>
#include <span>
#include <string>

#include "cli/cli_errors.h"
#include "cli/commands.h"
#include "core/file.h"
#include "core/text.h"

namespace tovr::cli {

namespace {

using app::Settings;

// Wraps text in double quotation marks for messages; quotation marks inside text are not escaped.
std::u16string quoted(std::u16string_view text) { return u"\"" + std::u16string(text) + u"\""; }

// Reads an on/off value without regard to ASCII case, so "Yes" gives true and "0" gives false. Any
// other word is a UsageError that names the key and the refused value.
bool parse_switch(std::u16string_view key, std::u16string_view value) {
  const std::u16string word = ascii_lower(value);
  if (word == u"on" || word == u"true" || word == u"yes" || word == u"1") return true;
  if (word == u"off" || word == u"false" || word == u"no" || word == u"0") return false;
  throw UsageError(std::u16string(key) + u" is on or off, not " + quoted(value));
}

// Gives only the words on and off, and parse_switch accepts both back.
std::u16string switch_text(bool on) { return on ? u"on" : u"off"; }

// The choices of the security preferences.
constexpr std::array<std::int32_t, 17> kLockIntervals = {-1, 0,  1,  2,  3,   5,   10,  15, 20,
                                                         25, 30, 45, 60, 120, 180, 240, 300};
// The self-destruct counts that can be chosen. The caller maps off to -1 itself, so off is not in
// this table.
constexpr std::array<std::int32_t, 3> kSelfDestructChoices = {5, 10, 15};

// Accepts value only as the exact decimal text of one of choices, so "05" or " 5" is refused. The
// error lists only the positive choices after words, because callers spell out the -1 and 0
// choices themselves, giving for example "never, sleep or 1, 2, 3, ...".
std::int32_t parse_choice(std::u16string_view key, std::u16string_view value,
                          std::span<const std::int32_t> choices, std::u16string_view words) {
  for (std::int32_t choice : choices)
    if (value == to_decimal_signed(choice)) return choice;
  std::u16string list;
  for (std::int32_t choice : choices)
    if (choice > 0) list += (list.empty() ? u"" : u", ") + to_decimal_signed(choice);
  throw UsageError(std::u16string(key) + u" is " + std::u16string(words) + list + u", not " +
                   quoted(value));
}

// One setting that config knows: its name, its help line, and a getter and setter that render it
// from Settings and write it into Settings. The setter throws UsageError for a value it refuses.
struct ConfigKey {
  std::u16string_view key;
  std::u16string_view values;  // for the help
  std::u16string (*get)(const Settings& settings);
  void (*set)(Settings& settings, std::u16string_view value);
};

// This order is the order of the help and of the listing with no arguments. find_key searches the
// table by exact name.
const ConfigKey kKeys[] = {
    {u"service-url", u"the account service's URL (https://..., or http:// for a local service)",
     [](const Settings& s) { return s.service_url; },
     [](Settings& s, std::u16string_view value) {
       const std::u16string lower = ascii_lower(value);
       const std::size_t scheme = lower.starts_with(u"https://")  ? 8
                                  : lower.starts_with(u"http://") ? 7
                                                                  : 0;
       if (scheme == 0 || value.size() == scheme)
         throw UsageError(u"service-url is an http:// or https:// URL, not " + quoted(value));
       s.service_url = value;
     }},
    {u"ca-file", u"a certificate authority file for a self-hosted service (empty: none)",
     [](const Settings& s) { return s.ca_file; },
     [](Settings& s, std::u16string_view value) {
       // An empty value removes the certificate authority file instead of naming one.
       if (value.empty()) {
         s.ca_file.clear();
         return;
       }
       // A relative name resolves against the current directory and is stored absolute and
       // normalized, so the stored setting does not depend on where later runs start. The error
       // code is ignored, and the existence check below decides.
       std::error_code ignored;
       const std::filesystem::path path =
           std::filesystem::absolute(to_system_utf8(value), ignored).lexically_normal();
       const std::u16string absolute = from_system_utf8(path.string());
       if (!file::file_exists(absolute)) throw UsageError(u"There is no file " + quoted(value));
       s.ca_file = absolute;
     }},
    {u"self-destruct", u"off, 5, 10 or 15 failed unlocks before all local data is erased",
     [](const Settings& s) {
       // -1 is shown as off, and any other count as its decimal text.
       return s.self_destruct_option == -1 ? std::u16string(u"off")
                                           : to_decimal_signed(s.self_destruct_option);
     },
     [](Settings& s, std::u16string_view value) {
       // Choosing a number starts the count of attempts again from it.
       s.set_self_destruct_option(
           ascii_lower(value) == u"off"
               ? -1
               : parse_choice(u"self-destruct", value, kSelfDestructChoices, u"off or "));
     }},
    {u"lock-interval",
     u"idle minutes before the application locks: never, sleep, or 1 to 300 as the preferences "
     u"offer",
     [](const Settings& s) {
       // -1 and 0 have their own words and other minutes are shown as numbers, so the output reads
       // back through the setter.
       return s.lock_interval == -1  ? std::u16string(u"never")
              : s.lock_interval == 0 ? std::u16string(u"sleep")
                                     : to_decimal_signed(s.lock_interval);
     },
     [](Settings& s, std::u16string_view value) {
       const std::u16string word = ascii_lower(value);
       // never and sleep are matched without regard to case. Anything else must be one of
       // kLockIntervals in decimal, which also lets "-1" and "0" through as never and sleep.
       s.lock_interval = word == u"never"   ? -1
                         : word == u"sleep" ? 0
                                            : parse_choice(u"lock-interval", value, kLockIntervals,
                                                           u"never, sleep or ");
     }},
    {u"auto-sync", u"on or off: sync with the account service automatically",
     [](const Settings& s) { return switch_text(s.auto_sync); },
     [](Settings& s, std::u16string_view value) {
       s.auto_sync = parse_switch(u"auto-sync", value);
     }},
    {u"auto-update-check", u"on or off: look for updates automatically",
     [](const Settings& s) { return switch_text(s.auto_update_check); },
     [](Settings& s, std::u16string_view value) {
       s.auto_update_check = parse_switch(u"auto-update-check", value);
     }},
    {u"password-hint", u"the master-password hint (any text; shown to anyone at the lock screen)",
     [](const Settings& s) { return s.password_hint; },
     [](Settings& s, std::u16string_view value) { s.password_hint = value; }},
};

// Exact, case-sensitive match. An unknown name is a UsageError that lists every key in table
// order.
const ConfigKey& find_key(std::u16string_view key) {
  for (const ConfigKey& entry : kKeys)
    if (entry.key == key) return entry;
  std::u16string known;
  for (const ConfigKey& entry : kKeys)
    known += (known.empty() ? u"" : u", ") + std::u16string(entry.key);
  throw UsageError(u"Unknown setting " + quoted(key) + u" (settings: " + known + u")");
}

}  // namespace

// Pads each key to 20 columns, which fits the longest name (auto-update-check, 17), so the
// descriptions line up after the two-space indent.
std::u16string config_keys_help() {
  std::u16string text;
  for (const ConfigKey& entry : kKeys) {
    std::u16string key(entry.key);
    key.resize(20, u' ');
    text += u"  " + key + std::u16string(entry.values) + u"\n";
  }
  return text;
}

// No positionals prints every key = value. One prints that key's value alone. Two validates the
// value, unlocks if a wallet exists, sets it and saves.
void run_config(CommandContext& context, const ParsedArguments& arguments) {
  const auto& positionals = arguments.positionals();
  Settings& settings = context.settings();
  if (positionals.empty()) {
    std::u16string text;
    for (const ConfigKey& entry : kKeys)
      text += std::u16string(entry.key) + u" = " + entry.get(settings) + u"\n";
    context.terminal().print(text);
    return;
  }
  // An unknown key fails here, before the value or any password is looked at.
  const ConfigKey& entry = find_key(positionals[0]);
  if (positionals.size() == 1) {
    context.terminal().print(entry.get(settings) + u"\n");
    return;
  }
  {
    // A value the setting refuses is refused before anything is asked.
    Settings trial = settings;
    // Running the setter on a copy applies the same checks without touching the live settings, so
    // a bad value fails as a UsageError before the password prompt.
    entry.set(trial, positionals[1]);
  }
  // As the preferences can be changed only while the wallet is unlocked, a change needs the
  // master password once a wallet exists.
  if (context.wallet_exists()) context.open_wallet();
  // Reached only after the trial passed and, when a wallet exists, the unlock succeeded; a failed
  // unlock throws out of open_wallet before this.
  entry.set(settings, positionals[1]);
  // The change is written only here; the CommandContext destructor does not save settings.
  settings.save();
}

}  // namespace tovr::cli
