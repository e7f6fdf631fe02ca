#pragma once
// Ending the account's log-in session at the service when the wallet leaves the account (a
// sign-off, an erase), best effort. The request runs on a short-lived thread of its own, so that
// nothing local ever waits for it, and a failure (no network, an error of the service, a
// time-out) only ends that thread: the sign-off or the erase has completed by then. It is none of
// the session's threads, which go when the session stops (an erase stops it at once), and it
// talks to no other thread: it takes its own copy of the credentials and drops it when it ends.
#include <cstdint>

#include "service/service_config.h"
#include "session/auth_state.h"

namespace tovr::wallet {

/// The request's inactivity time-out in seconds: a service that moves no byte for that long has
/// lost the request.
inline constexpr std::uint32_t kSessionEndTimeoutSeconds = 5;

/// Starts a thread that asks the service of `config` to end the session `state` holds ("session"
/// with its "authkey", and its "auth_token" when there is one; through a proxy with the state's
/// "proxy_auth" when the proxy asks), then ends. Nothing when the state holds no session.
/// Never throws and never waits for the network: a failure, also to start the thread, is traced
/// without any secret and otherwise ignored. Any thread.
void end_service_session(const service::ServiceConfig& config, const AuthState& state) noexcept;

/// Waits until every request end_service_session started has finished and its client (its
/// connections and TLS state) is gone, at most timeout_ms, then joins those threads; false when
/// one still runs. For a process about to exit and for tests: never on the user-interface thread
/// while windows are up.
bool wait_for_service_session_ends(std::uint32_t timeout_ms);

}  // namespace tovr::wallet
