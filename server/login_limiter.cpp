/*
 * Keeps two sliding windows of failed log-ins under one mutex, one keyed by account name and one
 * by client address, timed by clock::utc_seconds. Callers either ask wait_seconds and record the
 * outcome later, or reserve a failure before the password check and pass that Reservation to
 * succeeded if the log-in works.
 */
#include "server/login_limiter.h"

#include <algorithm>

#include "core/clock.h"

namespace tovr::server {

LoginLimiter::LoginLimiter(int failures_per_account, int failures_per_address, int window_seconds)
    : accounts_(failures_per_account, window_seconds),
      addresses_(failures_per_address, window_seconds) {}

std::int64_t LoginLimiter::wait_seconds(std::string_view account, std::string_view address) {
  std::lock_guard lock(mutex_);
  std::int64_t now = clock::utc_seconds();
  accounts_.forget_old(now);
  addresses_.forget_old(now);
  // The wait is the larger of the two windows' waits.
  return std::max(accounts_.wait(account, now), addresses_.wait(address, now));
}

void LoginLimiter::record_failure(std::string_view account, std::string_view address) {
  std::lock_guard lock(mutex_);
  std::int64_t now = clock::utc_seconds();
  accounts_.add(account, now);
  addresses_.add(address, now);
}

void LoginLimiter::record_success(std::string_view account) {
  std::lock_guard lock(mutex_);
  accounts_.clear(account);
}

LoginLimiter::Reservation LoginLimiter::reserve(std::string_view account,
                                                std::string_view address) {
  std::lock_guard lock(mutex_);
  std::int64_t now = clock::utc_seconds();
  accounts_.forget_old(now);
  addresses_.forget_old(now);
  Reservation r;
  r.wait = std::max(accounts_.wait(account, now), addresses_.wait(address, now));
  // Refused: nothing is added to either window, and at stays 0.
  if (r.wait > 0) return r;
  r.at = now;
  accounts_.add(account, now);
  addresses_.add(address, now);
  return r;
}

void LoginLimiter::succeeded(const Reservation& reservation, std::string_view account,
                             std::string_view address) {
  std::lock_guard lock(mutex_);
  // The address gets back only the entry counted at reservation.at; the account's failures are
  // cleared outright, as in record_success.
  addresses_.take_back(address, reservation.at);
  accounts_.clear(account);
}

}  // namespace tovr::server
