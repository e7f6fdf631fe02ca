#include "server/login_limiter.h"

#include <algorithm>

#include "core/clock.h"

namespace tovr::server {

LoginLimiter::LoginLimiter(int failures_per_account, int failures_per_address, int window_seconds)
    : per_account_(failures_per_account),
      per_address_(failures_per_address),
      window_(window_seconds) {}

std::int64_t LoginLimiter::wait_for(Failures& map, std::string_view key, int limit,
                                    std::int64_t now) {
  auto it = map.find(std::string(key));
  if (it == map.end()) return 0;
  auto& times = it->second;
  while (!times.empty() && times.front() + window_ <= now) times.pop_front();
  if (times.size() < static_cast<std::size_t>(limit)) return 0;
  return times.front() + window_ - now;
}

void LoginLimiter::add(Failures& map, std::string_view key, int limit, std::int64_t now) {
  auto& times = map[std::string(key)];
  times.push_back(now);
  // Only the newest `limit` failures can decide a wait.
  while (times.size() > static_cast<std::size_t>(limit)) times.pop_front();
}

void LoginLimiter::forget_old(std::int64_t now) {
  // Drops keys whose failures all left the window, at most once per window, so that the maps
  // stay as small as the recent failures.
  if (now - last_cleanup_ < window_) return;
  last_cleanup_ = now;
  for (Failures* map : {&accounts_, &addresses_})
    std::erase_if(*map, [&](const auto& entry) {
      return entry.second.empty() || entry.second.back() + window_ <= now;
    });
}

std::int64_t LoginLimiter::wait_seconds(std::string_view account, std::string_view address) {
  std::lock_guard lock(mutex_);
  std::int64_t now = clock::utc_seconds();
  forget_old(now);
  return std::max(wait_for(accounts_, account, per_account_, now),
                  wait_for(addresses_, address, per_address_, now));
}

void LoginLimiter::record_failure(std::string_view account, std::string_view address) {
  std::lock_guard lock(mutex_);
  std::int64_t now = clock::utc_seconds();
  add(accounts_, account, per_account_, now);
  add(addresses_, address, per_address_, now);
}

void LoginLimiter::record_success(std::string_view account) {
  std::lock_guard lock(mutex_);
  accounts_.erase(std::string(account));
}

}  // namespace tovr::server
