#pragma once
// Overwriting secrets (passwords, keys, request bodies that carry them) before their memory is
// released, in a way the compiler cannot drop.
#include <string>

namespace tovr {

/// Overwrites the text's characters, then empties it.
void wipe(std::u16string& secret);
void wipe(std::string& secret);

/// Wipes a secret when the scope ends, also by an exception: a text (wipe above) or an object with
/// its own wipe() (service::JsonObject). The secret is borrowed and must outlive the guard.
template <typename Secret>
class ScopedWipe {
 public:
  explicit ScopedWipe(Secret& secret) : secret_(secret) {}
  ~ScopedWipe() {
    if constexpr (requires { secret_.wipe(); })
      secret_.wipe();
    else
      tovr::wipe(secret_);
  }
  ScopedWipe(const ScopedWipe&) = delete;
  ScopedWipe& operator=(const ScopedWipe&) = delete;

 private:
  Secret& secret_;
};

}  // namespace tovr
