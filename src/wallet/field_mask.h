#pragma once
// Masking of field values by display style, as the record view and the command-line tool show
// them until the user asks to see the values.
#include <string>
#include <string_view>

#include "wallet/record_type.h"

namespace tovr::wallet {

/// What a value looks like under a display style:
///  - Normal: the value itself;
///  - Password: its first 2 characters, then "******";
///  - Account: "****", then its last 4 characters;
///  - HideAll: "*****", whatever the length.
/// A value too short to keep anything hidden (2 characters or fewer for Password, 4 or fewer for
/// Account) is shown as "*****", never in the clear. Characters are code points: a surrogate pair
/// is never cut in half. An empty value stays empty under every style.
std::u16string mask_value(FieldStyle style, std::u16string_view value);

}  // namespace tovr::wallet
