#pragma once
// The test a record line must pass to be listed: its type, its tags and a search text, all
// compared on the stored line without building the record.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "wallet/store.h"

namespace tovr::wallet {

class RecordFilter {
 public:
  /// type_filter: 0 for every type, else the type id the record must have (-1: no type).
  /// text_filter: search text in line form, folded to lower case (search_form); empty passes.
  /// tag_filter: space-separated tags in line form; each must be a whole word of the record's tags
  /// ("##starred##" selects starred records); empty passes.
  RecordFilter(std::int32_t type_filter, std::string_view text_filter, std::string_view tag_filter);

  /// True when no line can fail (no filter set).
  bool passes_all() const { return type_ == 0 && text_.empty() && tags_.empty(); }
  /// line: a record line that holds an object.
  bool passes(std::string_view line) const;
  /// The ids, in order, of the records of store among ids (record lines that hold an object) that
  /// pass.
  std::vector<std::int32_t> select(const DatabaseStore& store,
                                   const std::vector<std::int32_t>& ids) const;

 private:
  std::size_t find_text(std::string_view line, std::size_t from) const;

  std::int32_t type_;
  std::string text_;
  bool text_impossible_ = false;  // holds a byte that no folded line byte outside "," can equal
  std::vector<std::string> tags_;
};

}  // namespace tovr::wallet
