/*
 * Derives the pairing processor index from /proc/cpuinfo. read_cpu_index loads the whole file, and
 * parse_cpu_index scans it line by line for the first "cpu MHz" entry. That entry's value becomes
 * hundredths of MHz using integer arithmetic only.
 */
#include "session/cpu_index.h"

#include <algorithm>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

namespace tovr::wallet {

std::uint32_t parse_cpu_index(std::string_view cpuinfo) {
  constexpr std::string_view kKey = "cpu MHz";
  while (!cpuinfo.empty()) {
    const std::size_t end = cpuinfo.find('\n');
    std::string_view line = cpuinfo.substr(0, end);
    // A last line without a newline is still examined; after it the view is empty and the loop
    // ends.
    cpuinfo = end == std::string_view::npos ? std::string_view() : cpuinfo.substr(end + 1);
    if (!line.starts_with(kKey)) continue;
    line.remove_prefix(kKey.size());
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    // A "cpu MHz" prefix not followed, after blanks, by a colon is not the key, and the scan moves
    // to the next line.
    if (line.empty() || line.front() != ':') continue;
    line.remove_prefix(1);
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);

    // Whole MHz and up to two decimals, in integers: the text is never a locale's number.
    std::uint64_t value = 0;
    std::size_t i = 0;
    // Each step is capped at the uint32 maximum, so the later value * 100 cannot overflow 64 bits.
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
      value = std::min<std::uint64_t>(value * 10 + static_cast<unsigned>(line[i] - '0'),
                                      std::numeric_limits<std::uint32_t>::max());
    // The first matching line decides: without a leading digit the result is 0, and later lines
    // are not consulted.
    if (i == 0) return 0;
    std::uint64_t hundredths = 0;
    bool more_digits = i < line.size() && line[i] == '.';
    if (more_digits) ++i;
    // Exactly two places are read: a missing digit counts as 0 and further digits are ignored, so
    // "2400.5" gives 240050 and "2400.999" gives 240099.
    for (int place = 0; place < 2; ++place) {
      more_digits = more_digits && i < line.size() && line[i] >= '0' && line[i] <= '9';
      hundredths = hundredths * 10 + (more_digits ? static_cast<unsigned>(line[i++] - '0') : 0);
    }
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(
        value * 100 + hundredths, std::numeric_limits<std::uint32_t>::max()));
  }
  return 0;
}

std::uint32_t read_cpu_index() {
  std::ifstream in("/proc/cpuinfo");
  // An unreadable file gives 0, the same as a text without the key.
  if (!in) return 0;
  std::ostringstream text;
  text << in.rdbuf();
  return parse_cpu_index(text.str());
}

}  // namespace tovr::wallet
