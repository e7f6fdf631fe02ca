#pragma once
// Attempts per key (an account name, a client address) within a sliding window of time: once a key
// has used up its attempts, it waits until the oldest one leaves the window. Only the newest
// `limit` attempts of a key are kept, since only they can decide a wait. In memory only.
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tovr::server {

class AttemptWindow {
 public:
  /// Not thread-safe: its owner locks. Times are seconds (tovr::clock::utc_seconds).
  AttemptWindow(int limit, int window_seconds);

  /// Seconds until one more attempt for `key` keeps within the limit; 0 = now.
  std::int64_t wait(std::string_view key, std::int64_t now);
  /// Counts an attempt made at `now`.
  void add(std::string_view key, std::int64_t now);
  /// Takes back one attempt counted at `at`, if it is still kept.
  void take_back(std::string_view key, std::int64_t at);
  /// Forgets every attempt of `key`.
  void clear(std::string_view key);
  /// Drops keys whose attempts all left the window, at most once per window, so that the map
  /// stays as small as the recent attempts.
  void forget_old(std::int64_t now);

 private:
  const int limit_;
  const int window_;
  std::unordered_map<std::string, std::deque<std::int64_t>> attempts_;
  std::int64_t last_cleanup_ = 0;
};

/// The key that throttles a client address: an IPv4 address as it is (also when written as an
/// IPv4-mapped IPv6 address), an IPv6 address by its /64 network, which one host commonly holds
/// whole. Any other text as it is.
std::string address_key(std::string_view address);

}  // namespace tovr::server
