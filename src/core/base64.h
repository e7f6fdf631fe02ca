#pragma once
// base64 (RFC 4648 alphabet, "=" padding, no line breaks). Decoding never fails: characters
// outside the alphabet (padding, spaces, line breaks included) are skipped.
#include <cstddef>
#include <string>
#include <string_view>

namespace tovr::service {

std::u16string base64_encode(const void* data, std::size_t length);
inline std::u16string base64_encode(std::string_view bytes) {
  return base64_encode(bytes.data(), bytes.size());
}
/// Returns the decoded bytes.
std::string base64_decode(std::u16string_view text);

}  // namespace tovr::service
