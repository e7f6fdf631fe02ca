/*
 * Builds the update-manifest text only after every field passes its form check, so a single bad
 * field makes the whole result nullopt and no partial text is ever produced. The helpers in the
 * anonymous namespace each scan their string once and serve only update_manifest_text.
 */
#include "core/update_manifest.h"

#include <algorithm>

namespace tovr {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_key_char(char c) {
  return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '-' ||
         c == '.';
}

bool valid_version(std::string_view version) {
  std::size_t run = 0;
  for (char c : version) {
    if (c == '.') {
      // A leading dot or two dots in a row leave run at 0 here, so ".1" and "1..2" fail.
      if (run == 0) return false;
      run = 0;
    } else if (!is_digit(c) || ++run > 9) {
      return false;
    }
  }
  // Rejects an empty version and one ending in a dot: for "1.2." the final dot resets run to 0.
  return run > 0;
}

bool valid_sha256(std::string_view sha256) {
  return sha256.size() == 64 && std::all_of(sha256.begin(), sha256.end(), [](char c) {
           return is_digit(c) || (c >= 'a' && c <= 'f');
         });
}

bool valid_size(std::string_view size) {
  // The front check applies only to multi-digit sizes, so "0" passes while "07" is refused.
  return !size.empty() && size.size() <= 20 && std::all_of(size.begin(), size.end(), is_digit) &&
         (size.size() == 1 || size.front() != '0');
}

}  // namespace

std::optional<std::string> update_manifest_text(std::string_view application_key,
                                                std::string_view version, std::string_view sha256,
                                                std::string_view size) {
  if (application_key.empty() || application_key.size() > 128 ||
      !std::all_of(application_key.begin(), application_key.end(), is_key_char) ||
      !valid_version(version) || !valid_sha256(sha256) || !valid_size(size))
    return std::nullopt;
  // Every field was checked above, so only ASCII characters from the checked sets reach the text.
  std::string text = "tovrin-update-manifest 1\n";
  text.append("application_key=").append(application_key).append("\n");
  text.append("version=").append(version).append("\n");
  text.append("sha256=").append(sha256).append("\n");
  text.append("size=").append(size).append("\n");
  return text;
}

}  // namespace tovr
