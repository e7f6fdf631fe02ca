#pragma once
// Bringing object lines written by older format versions of the database stream up to the
// current form, as the reader takes them in.
#include <cstddef>
#include <cstdint>
#include <string>

#include "wallet/store.h"

namespace tovr::wallet {

/// The first format version whose lines need no upgrade.
inline constexpr std::uint16_t kFirstCurrentLineVersion = 17;

/// Upgrades line, read from a stream of format_version, that stands at position (from 0) of the
/// list which of kind. Empty lines and deletion markers are never changed.
///  - 16 and lower: every "\x" escape of a byte 0x80 or above becomes that byte.
///  - below 16: unchanged built-in types (committed 0..17, change time 0) and sample records
///    (committed 0..5, change time 0) become today's built-in lines; other types gain the
///    display styles of their field names, other records an empty or "sample" tags field.
void upgrade_line(std::uint16_t format_version, Kind kind, List which, std::size_t position,
                  std::string& line);

}  // namespace tovr::wallet
