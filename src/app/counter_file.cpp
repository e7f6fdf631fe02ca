/*
 * Reads, writes and removes the one-value counter file. read_counter_file scans the text line by
 * line, using local helpers for trimming, case-blind comparison and decimal parsing, and answers
 * -1 for every kind of failure. Writing replaces the whole file with one section line and one key
 * line, and removal treats a missing file as done.
 */
#include "app/counter_file.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <sstream>
#include <string_view>

#include "core/errors.h"
#include "core/file.h"
#include "core/text.h"

namespace tovr::app {

namespace {

constexpr std::string_view kSection = "wallet";
constexpr std::string_view kKey = "*****";

// Strips spaces, tabs and a trailing CR at both ends, so CR LF lines compare like LF lines. An
// all-blank line becomes empty; for example "  [Wallet] " with a CR gives "[Wallet]".
std::string_view trim(std::string_view s) {
  const std::string_view blanks = " \t\r";
  const auto first = s.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

// A leading plus is dropped and the rest must be digits up to the end: "+7" gives 7, while "7x" or
// an empty value gives -1.
std::int32_t parse_decimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::int32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return -1;
  return value;
}

}  // namespace

std::int32_t read_counter_file(const std::u16string& path) {
  std::ifstream in(to_system_utf8(path), std::ios::binary);
  if (!in) return -1;
  std::string line;
  bool in_section = false;
  while (std::getline(in, line)) {
    std::string_view text = trim(line);
    // Each header decides anew: a header without a closing bracket, or another section's header,
    // ends the wallet section.
    if (!text.empty() && text.front() == '[') {
      const auto close = text.find(']');
      in_section = close != std::string_view::npos &&
                   equal_ignoring_case(trim(text.substr(1, close - 1)), kSection);
      continue;
    }
    if (!in_section) continue;
    const auto equals = text.find('=');
    // The key is compared exactly after trimming. The first such line in the section ends the
    // search, even when its value does not parse.
    if (equals == std::string_view::npos || trim(text.substr(0, equals)) != kKey) continue;
    return parse_decimal(trim(text.substr(equals + 1)));
  }
  return -1;
}

void write_counter_file(const std::u16string& path, std::int32_t value) {
  file::write_file_atomically(path, "[Wallet]\n*****=" + std::to_string(value) + "\n");
}

void remove_counter_file(const std::u16string& path) {
  // ENOENT is not an error, so removing twice does nothing.
  if (::unlink(to_system_utf8(path).c_str()) != 0 && errno != ENOENT)
    throw file::FileError(path, errno);
}

}  // namespace tovr::app
