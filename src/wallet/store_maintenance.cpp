#include "wallet/store_maintenance.h"

#include <cstdint>
#include <vector>

#include "wallet/builtins.h"
#include "wallet/object_line.h"
#include "wallet/store_lines.h"

namespace tovr::wallet {

void set_record_type_id(std::string& line, std::int32_t type_id) {
  std::size_t start = line.find(',');
  if (start == std::string::npos) {
    line += ',' + hex_text(static_cast<std::uint32_t>(type_id));
    return;
  }
  ++start;
  std::size_t end = line.find(',', start);
  if (end == std::string::npos) end = line.size();
  line.replace(start, end - start, hex_text(static_cast<std::uint32_t>(type_id)));
}

int repair_type_references(DatabaseStore& store) {
  int rewritten = 0;
  for (auto& lines : store.lines[kRecords]) {
    for (auto& line : lines) {
      if (holds_no_object(line)) continue;
      std::int32_t type_id = record_type_id(line);
      if (type_id == -1 || names_object(store, kTypes, type_id)) continue;
      set_record_type_id(line, -1);
      ++rewritten;
    }
  }
  return rewritten;
}

void move_account_objects_to_pending(DatabaseStore& store) {
  constexpr std::size_t kShared = kSharedIdLimit;
  // For every committed type position from kShared on: its new pending id, or -1 when dropped.
  std::vector<std::int32_t> moved_types;
  for (Kind kind : {kTypes, kRecords}) {
    auto& committed = store.list(kind, kCommitted);
    auto& pending = store.list(kind, kPending);
    for (std::size_t p = kShared; p < committed.size(); ++p) {
      std::string& line = committed[p];
      std::int32_t new_id = -1;
      if (!holds_no_object(line)) {
        new_id = pending_id(pending.size());
        pending.push_back(std::move(line));
      }
      if (kind == kTypes) moved_types.push_back(new_id);
    }
    if (committed.size() > kShared) committed.resize(kShared);
    while (!committed.empty() && committed.back().empty()) committed.pop_back();
  }
  if (moved_types.empty()) return;
  // Records that stay committed (the shared ids) may refer to account types as well as those that
  // moved: every reference to a moved position must follow it, or it would dangle.
  for (auto& lines : store.lines[kRecords]) {
    for (auto& line : lines) {
      if (holds_no_object(line)) continue;
      std::int32_t type_id = record_type_id(line);
      if (type_id == -1 || is_pending_id(type_id) || type_id <= static_cast<std::int32_t>(kShared))
        continue;
      auto index = static_cast<std::size_t>(type_id) - 1 - kShared;
      set_record_type_id(line, index < moved_types.size() ? moved_types[index] : -1);
    }
  }
}

}  // namespace tovr::wallet
