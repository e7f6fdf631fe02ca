#pragma once
// The order of names in the lists: compares two names in their object-line form (each ending at
// its "," or the end of the bytes) without decoding them.
#include <string>
#include <string_view>

namespace tovr::wallet {

/// Byte by byte, A to Z folded to lower case; a byte below 0x80 keeps its value, a byte from 0x80
/// up counts as 0xFF00 plus the byte, the end of a name as 0. At the first difference, when exactly
/// one side is a letter a to z that side is smaller, otherwise the smaller value is. So letters
/// sort before the end of a name, which sorts before spaces, digits and punctuation, and non-ASCII
/// characters sort last: Cards < Card < Zoo < 1st, and Bank < Bank Accounts.
/// Answers a negative number, 0 or a positive number.
int name_compare(std::string_view a, std::string_view b);
/// name_compare of two names given exactly (views that hold no ","), for sorts that cut the names
/// out once.
int name_compare_exact(std::string_view a, std::string_view b);

/// Appends a sort key for a name given exactly (no ","): plain byte comparison of two keys orders
/// them as name_compare orders the names, and names that compare equal get equal keys. A key ends
/// with a terminator byte, so bytes appended after it (a tie-breaker) are compared only between
/// keys of equal names. A zero byte (the same value as the end of a name) has no key form: answers
/// false and leaves out as it was.
bool append_name_sort_key(std::string& out, std::string_view name);

}  // namespace tovr::wallet
