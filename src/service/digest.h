#pragma once
// The digests that sign log-in, token and sign-up requests.
#include <initializer_list>
#include <string>
#include <string_view>

namespace tovr::service {

/// SHA-1 of the texts concatenated without separators, each converted to the wallet's per-unit
/// UTF-8 (core/text.h to_utf8), written as 40 lower-case hexadecimal digits.
std::u16string request_digest(std::initializer_list<std::u16string_view> texts);

}  // namespace tovr::service
