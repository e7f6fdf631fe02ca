#include "wallet/name_compare.h"

#include <algorithm>
#include <cstddef>
#include <string>

namespace tovr::wallet {

namespace {
// A position's value: A to Z folded, bytes from 0x80 up after everything else, the end of a name 0.
inline unsigned value_of(unsigned char byte) {
  if (byte >= 'A' && byte <= 'Z') return byte + 0x20u;
  if (byte >= 0x80) return 0xFF00u + byte;
  return byte;
}

// A value's sort weight: letters a..z first (0..25), then every other value in order, the end of a
// name (0) included. Comparing weights is the rule "when exactly one side is a letter, it is the
// smaller; otherwise the smaller value is".
inline unsigned weight(unsigned value) {
  if (value >= 'a' && value <= 'z') return value - 'a';
  return value + 26;
}
}  // namespace

int name_compare_exact(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  std::size_t i = 0;
  for (;;) {
    // Equal bytes have equal values; only a difference or an end needs the rule.
    while (i < common && a[i] == b[i]) ++i;
    if (i >= a.size() && i >= b.size()) return 0;
    unsigned va = i < a.size() ? value_of(static_cast<unsigned char>(a[i])) : 0;
    unsigned vb = i < b.size() ? value_of(static_cast<unsigned char>(b[i])) : 0;
    if (va != vb) return weight(va) < weight(vb) ? -1 : 1;
    ++i;  // the same letter in another case, or a zero byte against the end
  }
}

namespace {
// Key bytes: every byte value's weight rank, counting from 1; 26 letters, the end, 75 other ASCII
// values and 128 non-ASCII values fit in one byte each. A to Z share the codes of a to z.
struct KeyCodes {
  unsigned char code[256];
  unsigned char terminator;
  KeyCodes() {
    unsigned next = 1;
    for (unsigned v = 'a'; v <= 'z'; ++v) code[v] = static_cast<unsigned char>(next++);
    terminator = static_cast<unsigned char>(next++);
    for (unsigned b = 1; b < 0x80; ++b)
      if (!(b >= 'a' && b <= 'z') && !(b >= 'A' && b <= 'Z'))
        code[b] = static_cast<unsigned char>(next++);
    for (unsigned b = 0x80; b < 0x100; ++b) code[b] = static_cast<unsigned char>(next++);
    for (unsigned b = 'A'; b <= 'Z'; ++b) code[b] = code[b + 0x20];
    code[0] = terminator;
  }
};
const KeyCodes kKeyCodes;
}  // namespace

bool append_name_sort_key(std::string& out, std::string_view name) {
  const std::size_t start = out.size();
  out.resize(start + name.size() + 1);
  char* key = out.data() + start;
  for (char c : name) {
    auto byte = static_cast<unsigned char>(c);
    if (byte == 0) {
      out.resize(start);
      return false;
    }
    *key++ = static_cast<char>(kKeyCodes.code[byte]);
  }
  *key = static_cast<char>(kKeyCodes.terminator);
  return true;
}

int name_compare(std::string_view a, std::string_view b) {
  return name_compare_exact(a.substr(0, a.find(',')), b.substr(0, b.find(',')));
}

}  // namespace tovr::wallet
