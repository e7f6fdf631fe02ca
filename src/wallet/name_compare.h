#pragma once
// The order of names in the lists: compares two names in their object-line form (each ending at
// its "," or the end of the bytes) without decoding them.
#include <string_view>

namespace tovr::wallet {

/// Byte by byte, A to Z folded to lower case; a byte below 0x80 keeps its value, a byte from 0x80
/// up counts as 0xFF00 plus the byte, the end of a name as 0. At the first difference, when exactly
/// one side is a letter a to z that side is smaller, otherwise the smaller value is. So letters
/// sort before the end of a name, which sorts before spaces, digits and punctuation, and non-ASCII
/// characters sort last: Cards < Card < Zoo < 1st, and Bank < Bank Accounts.
/// Answers a negative number, 0 or a positive number.
int name_compare(std::string_view a, std::string_view b);

}  // namespace tovr::wallet
