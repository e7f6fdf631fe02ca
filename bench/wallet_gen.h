#pragma once
// Realistic wallets for the benchmarks: the built-in types plus n records of a few types with
// names, URLs, user names, random passwords, notes and tags, as stored object lines. One record in
// a hundred carries kRareToken in its name, so a search for it matches about 1% of the records.
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "wallet/builtins.h"
#include "wallet/store.h"

namespace tovr::bench {

inline constexpr std::string_view kRareToken = "zephyrine";

inline std::string hex(std::uint32_t v) {
  char buf[12];
  int n = std::snprintf(buf, sizeof buf, "%x", v);
  return std::string(buf, static_cast<std::size_t>(n));
}

inline wallet::DatabaseStore make_wallet(std::size_t record_count, std::uint32_t seed = 42) {
  static constexpr std::string_view kWords[] = {
      "Atlas",   "Birch",   "Cobalt", "Delta",    "Ember",  "Fjord",  "Granite", "Harbor", "Indigo",
      "Juniper", "Kestrel", "Lumen",  "Meridian", "Nimbus", "Onyx",   "Pioneer", "Quartz", "Raven",
      "Summit",  "Tundra",  "Umber",  "Vector",   "Willow", "Xenon",  "Yarrow",  "Zenith", "bank",
      "mail",    "shop",    "cloud",  "forum",    "news",   "travel", "games",   "music",  "photo"};
  static constexpr std::string_view kFirst[] = {"anna",  "ben",   "chloe", "david", "emma",
                                                "felix", "grace", "henry", "iris",  "jonas"};
  static constexpr std::string_view kTags[] = {
      "", "work", "home", "bank", "travel", "##starred## work", "family home", ""};
  // Printable password characters except "," and "\", which object lines escape.
  static constexpr std::string_view kPasswordChars =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!#$%&*+-.:;=?@^_~";

  std::mt19937 rng(seed);
  auto pick = [&](auto& array) {
    return std::string(array[rng() % (sizeof array / sizeof array[0])]);
  };
  wallet::DatabaseStore store;
  wallet::add_builtins(store);
  auto& records = store.list(wallet::kRecords, wallet::kCommitted);
  records.reserve(records.size() + record_count);
  for (std::size_t i = 0; i < record_count; ++i) {
    std::string name = pick(kWords) + " " + pick(kWords);
    if (i % 100 == 7) name += " " + std::string(kRareToken);
    std::string user =
        pick(kFirst) + "." + pick(kWords) + std::to_string(rng() % 1000) + "@example.org";
    std::string password;
    for (int k = 0; k < 16; ++k) password.push_back(kPasswordChars[rng() % kPasswordChars.size()]);
    std::string line = hex(1'600'000'000u + static_cast<std::uint32_t>(rng() % 100'000'000u)) + ",";
    switch (rng() % 10) {
      case 0:  // a note
        line += "d,22," + pick(kTags) + "," + name +
                ",Remember to renew before the end of the month." + "\\x0a" + "Ask " +
                pick(kFirst) + " for the receipt.,";
        break;
      case 1:  // a card
        line += "6,16," + pick(kTags) + "," + name + ",," +
                std::to_string(4000'0000u + rng() % 1000'0000u) +
                std::to_string(1000'0000u + rng() % 1000'0000u) + ",0" +
                std::to_string(1 + rng() % 9) + "/2" + std::to_string(rng() % 10) + "," +
                pick(kFirst) + "," + std::to_string(100 + rng() % 900);
        break;
      default:  // a web login
        line += "12,2c," + pick(kTags) + "," + name + "," +
                (rng() % 4 == 0 ? "Security question: first pet." : "") + "," + user + "," +
                password + ",https://www." + pick(kWords) + std::to_string(i) +
                ".example.com/login";
        break;
    }
    records.push_back(std::move(line));
  }
  store.version = static_cast<std::uint32_t>(record_count + 1);
  store.modified = 1'700'000'000u;
  return store;
}

}  // namespace tovr::bench
