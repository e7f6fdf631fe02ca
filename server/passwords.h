#pragma once
// Account passwords, stored only as Argon2id hashes in the library's encoded form
// ($argon2id$v=19$m=...,t=...,p=...$salt$hash), so each hash carries its own cost.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tovr::server {

class PasswordHasher {
 public:
  /// Cost of new hashes: memory in KiB and passes; one lane. Thread-safe. The hashes run on
  /// threads of the hasher's own, one per processor, and callers wait for them: so many log-ins
  /// at once cannot take all memory, and the memory of a hash stays with those few threads to be
  /// used again rather than in the heap of every thread that ever asked for one.
  PasswordHasher(std::uint32_t memory_kib, std::uint32_t iterations);
  /// Waits for the hashes under way.
  ~PasswordHasher();
  PasswordHasher(const PasswordHasher&) = delete;
  PasswordHasher& operator=(const PasswordHasher&) = delete;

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
  /// Runs `work` on a hashing thread; returns when it is done (rethrowing what it threw).
  void on_hash_thread(const std::function<void()>& work) const;

  mutable std::mutex mutex_;
  mutable std::condition_variable queued_;
  mutable std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
  std::uint32_t memory_kib_;
  std::uint32_t iterations_;
  std::string dummy_;  // a hash of a random password, for verify_nothing
};

}  // namespace tovr::server
