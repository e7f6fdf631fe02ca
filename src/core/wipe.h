#pragma once
// Overwriting secrets (passwords, keys, request bodies that carry them) before their memory is
// released, in a way the compiler cannot drop.
#include <string>

namespace tovr {

/// Overwrites the text's characters, then empties it.
void wipe(std::u16string& secret);
void wipe(std::string& secret);

}  // namespace tovr
