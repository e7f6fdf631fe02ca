#pragma once
// Every tag in use with the number of records that carry it, read from the stored lines.
#include <cstdint>
#include <string>
#include <vector>

#include "wallet/store.h"

namespace tovr::wallet {

struct TagEntry {
  std::u16string tag;  // lower case (A to Z folded)
  std::int32_t count = 0;
  bool operator==(const TagEntry&) const = default;
};

/// The tags of the listed records (ids of record lines that hold an object), each with the number
/// of its occurrences, sorted by ordinal comparison of the tags. The starred mark counts like any
/// other tag.
std::vector<TagEntry> build_tag_index(const DatabaseStore& store,
                                      const std::vector<std::int32_t>& record_ids);

}  // namespace tovr::wallet
