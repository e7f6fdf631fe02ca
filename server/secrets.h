#pragma once
// Random secrets, their stored form, constant-time comparison and the request digests.
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace tovr::server {

/// Lower-case hexadecimal of `bytes` random bytes from OpenSSL's generator (64 characters for the
/// 256-bit session ids, tokens, account keys and sync ids). Failure throws OSError.
std::string random_hex(std::size_t bytes = 32);

/// The stored form of a bearer secret (session id, token): its SHA-256, 32 raw bytes. A stolen
/// database then holds no usable session or token.
std::string secret_hash(std::string_view secret);

/// Compares two secrets in time that depends only on their lengths (CRYPTO_memcmp).
bool equal_secrets(std::string_view a, std::string_view b);

/// The digest of the wallet's requests: lower-case hex SHA-1 over the texts concatenated, each in
/// the wallet's per-unit UTF-8 form.
std::string request_digest(std::initializer_list<std::u16string_view> texts);

/// A plain decimal number of at most 10 digits (no sign, no space), or -1.
long long parse_decimal(std::u16string_view text);

}  // namespace tovr::server
