#pragma once
// How the wallet's threads name themselves to the account service. The service's address and the
// identity the service checks, with their defaults, are in protocol/defaults.h.
#include <string_view>

#include "protocol/defaults.h"

namespace tovr::service::defaults {

/// Sent as the User-Agent by the session's threads.
inline constexpr std::u16string_view kUserAgent = u"Tovrin Wallet (com.vandrel.wallet.linux.3)";

}  // namespace tovr::service::defaults
