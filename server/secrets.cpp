/*
 * Helpers for secrets: random hex ids, the SHA-256 stored form, a constant-time comparison after a
 * length check, SHA-1 request digests and a bounded decimal parser.
 */
#include "server/secrets.h"

#include <openssl/crypto.h>

#include <vector>

#include "core/text.h"
#include "wallet/crypto.h"

namespace tovr::server {

std::string random_hex(std::size_t bytes) {
  std::vector<unsigned char> buffer(bytes);
  wallet::random_bytes(buffer.data(), buffer.size());
  return wallet::Hash::hex(
      std::string_view(reinterpret_cast<const char*>(buffer.data()), buffer.size()));
}

std::string secret_hash(std::string_view secret) {
  wallet::Hash hash(wallet::Hash::Mode::Sha256);
  hash.update(secret);
  return hash.final();
}

bool equal_secrets(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Two empty strings compare equal without calling CRYPTO_memcmp.
  return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string request_digest(std::initializer_list<std::u16string_view> texts) {
  wallet::Hash hash(wallet::Hash::Mode::Sha1);
  for (std::u16string_view t : texts) hash.update(to_utf8(t));
  return wallet::Hash::hex(hash.final());
}

long long parse_decimal(std::u16string_view text) {
  // Ten digits keep the value below 10^10, inside long long: "0042" gives 42, while "4a" and ""
  // give -1.
  if (text.empty() || text.size() > 10) return -1;
  long long value = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return -1;
    value = value * 10 + (c - u'0');
  }
  return value;
}

}  // namespace tovr::server
