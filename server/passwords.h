#pragma once
// Account passwords, stored only as Argon2id hashes in the library's encoded form
// ($argon2id$v=19$m=...,t=...,p=...$salt$hash), so each hash carries its own cost.
#include <cstdint>
#include <memory>
#include <semaphore>
#include <string>
#include <string_view>

namespace tovr::server {

class PasswordHasher {
 public:
  /// Cost of new hashes: memory in KiB and passes; one lane. Thread-safe; at most one hash per
  /// processor runs at a time, so that many log-ins at once cannot take all memory.
  PasswordHasher(std::uint32_t memory_kib, std::uint32_t iterations);
  ~PasswordHasher();

  /// A new encoded hash with a fresh 16-byte salt. `password` is the password's bytes (the
  /// wallet's UTF-8 form). Failure: InternalError with the library's text.
  std::string hash(std::string_view password) const;

  /// True when `password` matches `encoded` (the library compares in constant time). A damaged
  /// encoded hash never matches.
  bool verify(const std::string& encoded, std::string_view password) const;

  /// Spends the time of one verification without any account, so that an unknown user name costs
  /// the same as a wrong password.
  void verify_nothing(std::string_view password) const;

 private:
  class Slot;
  std::unique_ptr<std::counting_semaphore<>> slots_;
  std::uint32_t memory_kib_;
  std::uint32_t iterations_;
  std::string dummy_;  // a hash of a random password, for verify_nothing
};

}  // namespace tovr::server
