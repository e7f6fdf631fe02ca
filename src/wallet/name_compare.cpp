#include "wallet/name_compare.h"

#include <cstddef>

namespace tovr::wallet {

namespace {
// A position's sort weight: letters a..z first (0..25), then every other value in order, the end
// of a name (value 0) included. This is the comparison rule above, as one number per position.
inline unsigned weight(unsigned value) {
  if (value >= 'a' && value <= 'z') return value - 'a';
  return value + 26;
}

inline unsigned value_at(std::string_view name, std::size_t i) {
  if (i >= name.size()) return 0;
  auto byte = static_cast<unsigned char>(name[i]);
  if (byte == ',') return 0;
  if (byte >= 'A' && byte <= 'Z') return byte + 0x20u;
  if (byte >= 0x80) return 0xFF00u + byte;
  return byte;
}
}  // namespace

int name_compare(std::string_view a, std::string_view b) {
  for (std::size_t i = 0;; ++i) {
    // Equal bytes give equal values; only a difference or an end needs the full rule.
    if (i < a.size() && i < b.size() && a[i] == b[i] && a[i] != ',') continue;
    unsigned va = value_at(a, i);
    unsigned vb = value_at(b, i);
    bool a_ended = i >= a.size() || a[i] == ',';
    bool b_ended = i >= b.size() || b[i] == ',';
    if (a_ended && b_ended) return 0;
    if (va != vb) return weight(va) < weight(vb) ? -1 : 1;
  }
}

}  // namespace tovr::wallet
