/*
 * Each key holds a deque of attempt times, oldest first, which add keeps to at most limit_
 * entries. wait drops expired times lazily and compares what remains with the limit. address_key
 * turns client addresses into such keys.
 */
#include "server/attempt_window.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

namespace tovr::server {

AttemptWindow::AttemptWindow(int limit, int window_seconds)
    : limit_(limit), window_(window_seconds) {}

std::int64_t AttemptWindow::wait(std::string_view key, std::int64_t now) {
  auto it = attempts_.find(std::string(key));
  if (it == attempts_.end()) return 0;
  auto& times = it->second;
  while (!times.empty() && times.front() + window_ <= now) times.pop_front();
  if (times.size() < static_cast<std::size_t>(limit_)) return 0;
  // For example, with limit 3, window 60, kept times 10, 20, 30 and now 50, the answer is 10+60-50
  // = 20 seconds.
  return times.front() + window_ - now;
}

void AttemptWindow::add(std::string_view key, std::int64_t now) {
  auto& times = attempts_[std::string(key)];
  times.push_back(now);
  while (times.size() > static_cast<std::size_t>(limit_)) times.pop_front();
}

void AttemptWindow::take_back(std::string_view key, std::int64_t at) {
  auto it = attempts_.find(std::string(key));
  if (it == attempts_.end()) return;
  auto& times = it->second;
  // The search runs from the newest end. std::next(found).base() turns the reverse iterator into a
  // forward one at the same element.
  auto found = std::find(times.rbegin(), times.rend(), at);
  if (found != times.rend()) times.erase(std::next(found).base());
}

void AttemptWindow::clear(std::string_view key) { attempts_.erase(std::string(key)); }

void AttemptWindow::forget_old(std::int64_t now) {
  // Runs at most once per window, so that a sweep of the whole map stays rare.
  if (now - last_cleanup_ < window_) return;
  last_cleanup_ = now;
  std::erase_if(attempts_, [&](const auto& entry) {
    return entry.second.empty() || entry.second.back() + window_ <= now;
  });
}

std::string address_key(std::string_view address) {
  std::string text(address);
  in6_addr v6{};
  if (inet_pton(AF_INET6, text.c_str(), &v6) != 1) return text;
  char out[INET6_ADDRSTRLEN] = {};
  if (IN6_IS_ADDR_V4MAPPED(&v6)) {
    in_addr v4{};
    std::memcpy(&v4, v6.s6_addr + 12, 4);
    return inet_ntop(AF_INET, &v4, out, sizeof out) ? std::string(out) : text;
  }
  // Loopback is kept as the full address.
  if (IN6_IS_ADDR_LOOPBACK(&v6)) return text;
  // Zeroing the low 64 bits leaves the /64 network; for example 2001:db8:1:2:a:b:c:d becomes
  // "2001:db8:1:2::/64".
  std::memset(v6.s6_addr + 8, 0, 8);
  return inet_ntop(AF_INET6, &v6, out, sizeof out) ? std::string(out) + "/64" : text;
}

}  // namespace tovr::server
