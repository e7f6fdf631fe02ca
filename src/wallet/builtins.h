#pragma once
// The record types and sample records every new wallet starts with. Because every wallet holds
// them at the same committed positions (ids 1 to 18 and 1 to 6), those ids mean the same thing on
// every device and in every account.
#include <string_view>

#include "wallet/store.h"

namespace tovr::wallet {

inline constexpr int kBuiltinTypeCount = 18;
inline constexpr int kSampleRecordCount = 6;
/// Ids up to this bound stay committed when a wallet leaves its account.
inline constexpr int kSharedIdLimit = 64;

/// Appends the 18 type lines and the 6 sample record lines to the committed lists, in order.
void add_builtins(DatabaseStore& store);
/// position 0..17 / 0..5.
std::string_view builtin_type_line(int position);
std::string_view sample_record_line(int position);

}  // namespace tovr::wallet
