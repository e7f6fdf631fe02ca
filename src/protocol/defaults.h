#pragma once
// Where the wallet's account service lives and the identity the wallet presents to it, with the
// defaults both sides start from: an unconfigured wallet and an unconfigured tovrin-service match.
// The wallet's settings and the service's configuration may each replace them (a user can point
// the wallet at their own tovrin-service; a service with its own secret goes with wallets
// configured to match).
#include <string_view>

namespace tovr::protocol::defaults {

/// The service's base URL.
inline constexpr std::u16string_view kServiceUrl = u"https://sync.vandrel.com";

/// Identifies the wallet to the service in log-in and sign-up requests.
inline constexpr std::u16string_view kClientId = u"com.vandrel.wallet.linux.3";
/// Proves to the service that a log-in comes from this client (27 letters and digits).
inline constexpr std::u16string_view kClientSecret = u"Tw7Qm2Xc9Lr4Vn8Bk3Hs6Pd1Fy5";
/// Names the application to the update check (the last segment of its path) and in the signed
/// update manifest.
inline constexpr std::u16string_view kApplicationKey = u"Zq3mWvR8kTn2Lp5Hx9Yc1Bd7Gf0";
/// The service named in token requests.
inline constexpr std::u16string_view kServiceName = u"wallet";

}  // namespace tovr::protocol::defaults
