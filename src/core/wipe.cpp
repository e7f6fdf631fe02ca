/*
 * Zeroes a string's characters with explicit_bzero and then clears it, for both character widths.
 */
#include "core/wipe.h"

#include <string.h>

namespace tovr {

void wipe(std::u16string& secret) {
  ::explicit_bzero(secret.data(), secret.size() * sizeof(char16_t));
  secret.clear();
}

void wipe(std::string& secret) {
  ::explicit_bzero(secret.data(), secret.size());
  secret.clear();
}

}  // namespace tovr
