#pragma once
// The identity the wallet presents to its account service, and where that service lives, with
// their defaults. The settings may override every value (a user can point the wallet at their
// own tovrin-service); tovrin-service uses the same defaults, so an unconfigured pair matches.
#include <string_view>

namespace tovr::service::defaults {

/// Identifies this client to the service in log-in requests.
inline constexpr std::u16string_view kClientId = u"com.vandrel.wallet.linux.3";
/// Proves to the service that a log-in comes from this client (27 letters and digits).
inline constexpr std::u16string_view kClientSecret = u"Tw7Qm2Xc9Lr4Vn8Bk3Hs6Pd1Fy5";
/// Names the application to the update check (the last segment of its path).
inline constexpr std::u16string_view kApplicationKey = u"Zq3mWvR8kTn2Lp5Hx9Yc1Bd7Gf0";
/// The service name sent with token requests.
inline constexpr std::u16string_view kServiceName = u"wallet";
/// The service's base URL.
inline constexpr std::u16string_view kServiceUrl = u"https://sync.vandrel.com";
/// Sent as the User-Agent by the session's threads.
inline constexpr std::u16string_view kUserAgent = u"Tovrin Wallet (com.vandrel.wallet.linux.3)";

}  // namespace tovr::service::defaults
