#include "server/passwords.h"

#include <argon2.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "core/errors.h"
#include "core/text.h"
#include "server/secrets.h"
#include "wallet/crypto.h"

namespace tovr::server {

namespace {
constexpr std::uint32_t kLanes = 1;
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;
}  // namespace

/// Holds one of the hashing slots for its lifetime.
class PasswordHasher::Slot {
 public:
  explicit Slot(std::counting_semaphore<>& slots) : slots_(slots) { slots_.acquire(); }
  ~Slot() { slots_.release(); }
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;

 private:
  std::counting_semaphore<>& slots_;
};

PasswordHasher::PasswordHasher(std::uint32_t memory_kib, std::uint32_t iterations)
    : slots_(std::make_unique<std::counting_semaphore<>>(
          static_cast<std::ptrdiff_t>(std::max(2u, std::thread::hardware_concurrency())))),
      memory_kib_(memory_kib),
      iterations_(iterations) {
  dummy_ = hash(random_hex(16));
}

PasswordHasher::~PasswordHasher() = default;

std::string PasswordHasher::hash(std::string_view password) const {
  Slot slot(*slots_);
  unsigned char salt[kSaltBytes];
  wallet::random_bytes(salt, sizeof salt);
  std::vector<char> encoded(
      argon2_encodedlen(iterations_, memory_kib_, kLanes, kSaltBytes, kHashBytes, Argon2_id));
  int rc = argon2id_hash_encoded(iterations_, memory_kib_, kLanes, password.data(), password.size(),
                                 salt, sizeof salt, kHashBytes, encoded.data(), encoded.size());
  if (rc != ARGON2_OK) throw InternalError(u"Argon2id: " + widen(argon2_error_message(rc)));
  return std::string(encoded.data());
}

bool PasswordHasher::verify(const std::string& encoded, std::string_view password) const {
  Slot slot(*slots_);
  return argon2id_verify(encoded.c_str(), password.data(), password.size()) == ARGON2_OK;
}

void PasswordHasher::verify_nothing(std::string_view password) const {
  Slot slot(*slots_);
  (void)argon2id_verify(dummy_.c_str(), password.data(), password.size());
}

}  // namespace tovr::server
