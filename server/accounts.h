#pragma once
// Accounts and their authentication: sign-up, log-in (creates a session with its account key),
// tokens for a session, and the check of the "Authorization" header of every /service/ request.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "protocol/account_rules.h"
#include "server/attempt_window.h"
#include "server/login_limiter.h"
#include "server/passwords.h"
#include "server/settings.h"
#include "server/store.h"

namespace tovr::server {

/// Who sent an authenticated request.
struct Caller {
  std::int64_t account_id = 0;
  std::string session_hash;  // secret_hash of the session id
};

/// Account names and passwords follow the rules the wallet's sign-up checks too.
using protocol::canonical_username;

class Accounts {
 public:
  /// The store and settings must outlive this object. Thread-safe.
  Accounts(Store& store, const Settings& settings);

  /// POST /auth/client_login. Throws ApiError ("InvalidUserAuth", "InvalidRequestTime",
  /// "TooManyAttempts", "InvalidRequest", "ParameterRequired").
  service::JsonObject login(const service::JsonObject& request, std::string_view address);
  /// POST /service/wallet/signup from a client `address`; answers like a log-in. Throws ApiError
  /// ("NotFound" while sign-up is closed, "InvalidUserAuth", "InvalidRequestTime",
  /// "TooManyAttempts", "InvalidUsername", "WeakPassword", "AccountExists", ...).
  service::JsonObject signup(const service::JsonObject& request, std::string_view address);
  /// POST /auth/token with "Authorization: Client <session>". Throws ApiError ("InvalidSession",
  /// "InvalidRequestTime", "UnknownService", ...).
  service::JsonObject token(std::string_view authorization, const service::JsonObject& request);
  /// Checks "Client <session>,<token>". Throws ApiError "AuthRequired", "InvalidSession" or
  /// "InvalidToken".
  Caller authenticate(std::string_view authorization);
  /// DELETE /service/wallet/session: ends the caller's session (it and its tokens are refused
  /// from then on); the account's other sessions stay. A session that went meanwhile (another
  /// end, a purge) throws ApiError "InvalidSession", as authenticate would have.
  void end_session(const Caller& caller);

  /// Command-line administration; throw ApiError ("InvalidUsername", "WeakPassword",
  /// "AccountExists", "NotFound").
  std::int64_t add_user(std::u16string_view username, std::u16string_view password);
  void change_password(std::u16string_view username, std::u16string_view password);
  void delete_user(std::u16string_view username);

 private:
  void check_request_time(std::u16string_view reqtime) const;
  void check_client(const service::JsonObject& request, std::u16string_view expected) const;
  service::JsonObject open_session(std::int64_t account_id, const std::string& username);
  std::optional<SessionRecord> live_session(std::string_view session_id);
  void purge_now_and_then(std::int64_t now);

  Store& store_;
  const Settings& settings_;
  PasswordHasher hasher_;
  LoginLimiter limiter_;
  std::mutex signup_mutex_;
  AttemptWindow signups_;  // sign-ups per client address, successful ones too
  std::u16string client_id_;
  std::u16string client_secret_;
  std::atomic<std::int64_t> last_purge_{0};
};

}  // namespace tovr::server
