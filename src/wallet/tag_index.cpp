/*
 * Counts the tags carried by a list of record lines and turns the counts into a sorted index. Each
 * line's tags field is split on spaces and each word is folded A to Z to lower case. Words are
 * counted in a map keyed by their line form. Only after counting is each distinct form decoded to
 * UTF-16, and the entries are sorted by the decoded tag.
 */
#include "wallet/tag_index.h"

#include <algorithm>
#include <map>
#include <string_view>

#include "wallet/object_line.h"
#include "wallet/store_lines.h"

namespace tovr::wallet {

std::vector<TagEntry> build_tag_index(const DatabaseStore& store,
                                      const std::vector<std::int32_t>& record_ids) {
  // Counted by the word's line form first: records share few distinct tags, so each word costs a
  // lookup in a small map and only the distinct words are decoded.
  std::map<std::string, std::int32_t, std::less<>> counts;
  std::string word;
  for (std::int32_t id : record_ids) {
    const std::string* line = find_line(store, kRecords, id);
    // An id that names no position of either list is skipped.
    if (!line) continue;
    std::string_view tags = line_field(*line, record_field::kTags);
    std::size_t i = 0;
    while (i < tags.size()) {
      if (tags[i] == ' ') {
        ++i;
        continue;
      }
      std::size_t start = i;
      bool has_upper = false;
      while (i < tags.size() && tags[i] != ' ') {
        has_upper |= tags[i] >= 'A' && tags[i] <= 'Z';
        ++i;
      }
      std::string_view raw = tags.substr(start, i - start);
      // Only a word with an upper-case letter is copied into the scratch buffer and folded (e.g.
      // "Work" becomes "work"); any other word is looked up as a view into the line.
      if (has_upper) {
        word.assign(raw);
        for (char& c : word)
          if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
        raw = word;
      }
      auto it = counts.find(raw);
      // std::less<> allows lookup by string_view, so a string is allocated only for a word seen
      // for the first time.
      if (it == counts.end()) it = counts.emplace(std::string(raw), 0).first;
      ++it->second;
    }
  }
  std::vector<TagEntry> index;
  index.reserve(counts.size());
  for (const auto& [form, count] : counts) {
    TagEntry entry;
    decode_text(form, entry.tag);
    entry.count = count;
    index.push_back(std::move(entry));
  }
  // The map is ordered by line form, but the index must be ordered by decoded tag, so the entries
  // are sorted again after decoding.
  std::stable_sort(index.begin(), index.end(),
                   [](const TagEntry& a, const TagEntry& b) { return a.tag < b.tag; });
  return index;
}

}  // namespace tovr::wallet
