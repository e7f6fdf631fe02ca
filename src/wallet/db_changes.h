#pragma once
// What a change notice of the database says changed: flags that combine. WalletDB::notify takes
// them, and the record set (RecordSet::mark_stale) and the monitor (WalletDBMonitor) receive them
// as given.
namespace tovr::wallet {

/// Record types changed; records are listed by their types' names, so their lists change too.
inline constexpr unsigned kTypesChanged = 1;
/// Records changed.
inline constexpr unsigned kRecordsChanged = 2;
/// The whole content was replaced (a new, opened, merged or imported database).
inline constexpr unsigned kEverythingChanged = 7;

}  // namespace tovr::wallet
