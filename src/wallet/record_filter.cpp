#include "wallet/record_filter.h"

#include <cstring>

#include "wallet/object_line.h"

namespace tovr::wallet {

namespace {
inline char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 0x20) : c; }

// True when word is one of the space-separated words of the tags field (which ends at ",").
bool has_tag(std::string_view tags, std::string_view word) {
  std::size_t i = 0;
  while (i < tags.size()) {
    while (i < tags.size() && tags[i] == ' ') ++i;
    std::size_t start = i;
    while (i < tags.size() && tags[i] != ' ') ++i;
    if (i > start && tags.substr(start, i - start) == word) return true;
  }
  return false;
}
}  // namespace

RecordFilter::RecordFilter(std::int32_t type_filter, std::string_view text_filter,
                           std::string_view tag_filter)
    : type_(type_filter), text_(text_filter) {
  // Line bytes are folded before they are compared and a "," of the line never matches, so a
  // search text holding "," or A to Z can match nothing.
  for (char c : text_)
    if (c == ',' || (c >= 'A' && c <= 'Z')) text_impossible_ = true;
  std::size_t i = 0;
  while (i < tag_filter.size()) {
    while (i < tag_filter.size() && tag_filter[i] == ' ') ++i;
    std::size_t start = i;
    while (i < tag_filter.size() && tag_filter[i] != ' ') ++i;
    if (i > start) tags_.emplace_back(tag_filter.substr(start, i - start));
  }
}

std::vector<std::int32_t> RecordFilter::select(const DatabaseStore& store,
                                               const std::vector<std::int32_t>& ids) const {
  if (passes_all()) return ids;
  std::vector<std::int32_t> passed;
  const auto& committed = store.list(kRecords, kCommitted);
  const auto& pending = store.list(kRecords, kPending);
  for (std::int32_t id : ids) {
    auto bits = static_cast<std::uint32_t>(id);
    const std::string& line =
        (bits & kPendingBit) ? pending.at(bits & ~kPendingBit) : committed.at(bits - 1);
    if (passes(line)) passed.push_back(id);
  }
  return passed;
}

bool RecordFilter::passes(std::string_view line) const {
  if (type_ != 0 && record_type_id(line) != type_) return false;
  if (!tags_.empty()) {
    std::string_view tags = line_field(line, record_field::kTags);
    for (const auto& word : tags_)
      if (!has_tag(tags, word)) return false;
  }
  if (text_.empty()) return true;
  if (text_impossible_) return false;
  // The text must occur from the tags field on. The whole line is searched first and the tags
  // field located only for a hit: the fields before it are short, and the search text holds no
  // ",", so a hit that starts before the tags field also ends before it.
  std::size_t at = find_text(line, 0);
  if (at == std::string_view::npos) return false;
  std::size_t tags_start = line_field_offset(line, record_field::kTags);
  if (tags_start == std::string_view::npos) return false;
  return at >= tags_start || find_text(line, tags_start) != std::string_view::npos;
}

// A plain substring search with line bytes folded to lower case: the offset of the first match at
// or after from, or npos. Candidates for the first byte are found with memchr (twice for a letter:
// lower and upper case); the rest is compared in place.
std::size_t RecordFilter::find_text(std::string_view line, std::size_t from) const {
  const std::size_t n = text_.size();
  if (line.size() < n || from > line.size() - n) return std::string_view::npos;
  const char* begin = line.data();
  const char* last = begin + (line.size() - n) + 1;  // one past the last possible start
  const char first = text_[0];
  const char* rest = text_.data() + 1;
  auto matches_at = [&](const char* at) {
    for (std::size_t k = 0; k + 1 < n; ++k)
      if (fold(at[k + 1]) != rest[k]) return false;
    return true;
  };
  auto find = [&](const char* start, char byte) -> const char* {
    return start < last ? static_cast<const char*>(
                              std::memchr(start, byte, static_cast<std::size_t>(last - start)))
                        : nullptr;
  };
  const char* p = begin + from;
  if (first >= 'a' && first <= 'z') {
    const char upper = static_cast<char>(first - 0x20);
    const char* lo = find(p, first);
    const char* up = find(p, upper);
    while (lo || up) {
      const char* at = !up || (lo && lo < up) ? lo : up;
      if (matches_at(at)) return static_cast<std::size_t>(at - begin);
      if (at == lo)
        lo = find(lo + 1, first);
      else
        up = find(up + 1, upper);
    }
    return std::string_view::npos;
  }
  for (const char* at = find(p, first); at; at = find(at + 1, first))
    if (matches_at(at)) return static_cast<std::size_t>(at - begin);
  return std::string_view::npos;
}

}  // namespace tovr::wallet
