#pragma once
// Throttles failed log-ins: at most N failures per sliding window for one account name and M for
// one client address. Once a key has used up its failures, every log-in for it is refused (before
// the password is checked) until the oldest failure leaves the window. In memory only: a restart
// forgets the counts.
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tovr::server {

class LoginLimiter {
 public:
  /// Times come from tovr::clock::utc_seconds (the tests' fake clock). Thread-safe.
  LoginLimiter(int failures_per_account, int failures_per_address, int window_seconds);

  /// Seconds until a log-in for this account from this address may be tried; 0 = now.
  std::int64_t wait_seconds(std::string_view account, std::string_view address);
  void record_failure(std::string_view account, std::string_view address);
  /// A successful log-in clears the account's failures (not the address's).
  void record_success(std::string_view account);

 private:
  using Failures = std::unordered_map<std::string, std::deque<std::int64_t>>;
  std::int64_t wait_for(Failures& map, std::string_view key, int limit, std::int64_t now);
  void add(Failures& map, std::string_view key, int limit, std::int64_t now);
  void forget_old(std::int64_t now);

  const int per_account_;
  const int per_address_;
  const int window_;
  std::mutex mutex_;
  Failures accounts_;
  Failures addresses_;
  std::int64_t last_cleanup_ = 0;
};

}  // namespace tovr::server
