#pragma once
// Throttles failed log-ins: at most N failures per sliding window for one account name and M for
// one client address. Once a key has used up its failures, every log-in for it is refused (before
// the password is checked) until the oldest failure leaves the window. In memory only: a restart
// forgets the counts.
#include <cstdint>
#include <mutex>
#include <string_view>

#include "server/attempt_window.h"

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

  /// One log-in about to check a password, counted as a failure in advance so that log-ins
  /// running at once can never pass the limit together.
  struct Reservation {
    std::int64_t wait = 0;  // > 0: refused, wait this many seconds (nothing was counted)
    std::int64_t at = 0;    // when the failure was counted
  };
  /// Checks the limits and, when the log-in may go ahead, counts its failure at once.
  Reservation reserve(std::string_view account, std::string_view address);
  /// The reserved log-in succeeded: its failure is taken back from the address, and the
  /// account's failures are cleared.
  void succeeded(const Reservation& reservation, std::string_view account,
                 std::string_view address);

 private:
  std::mutex mutex_;
  AttemptWindow accounts_;
  AttemptWindow addresses_;
};

}  // namespace tovr::server
