/*
 * Hashes the texts in order as one SHA-1 stream of UTF-8 bytes and returns the hex digest widened
 * to UTF-16.
 */
#include "service/digest.h"

#include "core/text.h"
#include "wallet/crypto.h"

namespace tovr::service {

std::u16string request_digest(std::initializer_list<std::u16string_view> texts) {
  wallet::Hash sha1(wallet::Hash::Mode::Sha1);
  for (std::u16string_view text : texts) sha1.update(to_utf8(text));
  return widen(wallet::Hash::hex(sha1.final()));
}

}  // namespace tovr::service
