#pragma once
// The account's authentication state: what the wallet keeps about its account between runs. It is
// a flat JSON object (core/json.h) that the session owns and persists as one UTF-8 JSON text (the
// settings' "Session" value), with these keys:
//   "username", "userid", "session", "authkey"  the account (service/account_info.h)
//   "auth_token"                                the service's "Authorization" value
//   "proxy_auth"                                proxy credentials last accepted (Base64 user:pass)
//   "dbv_server", "dbv_syncl", "dbv_syncs"      the server sync's version bookkeeping
//   "sdb_size", "sdb_modified"                  size and modification time of the service's copy
//   "time_offset", "time_adjusted"              the process-wide clock correction
// Keys that begin with "_" live in memory only: they are never persisted.
//
// The state holds secrets (session id, account key, token, proxy credentials): never traced or
// shown. Used on one thread at a time (the session's user-interface thread).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/json.h"
#include "service/account_info.h"
#include "sync/versions.h"

namespace tovr::wallet {

/// The keys of the state besides the account fields (service::account_key).
namespace auth_key {
inline constexpr std::u16string_view kProxyAuth = u"proxy_auth";
inline constexpr std::u16string_view kDbvServer = u"dbv_server";
inline constexpr std::u16string_view kDbvSyncl = u"dbv_syncl";
inline constexpr std::u16string_view kDbvSyncs = u"dbv_syncs";
inline constexpr std::u16string_view kSdbSize = u"sdb_size";
inline constexpr std::u16string_view kSdbModified = u"sdb_modified";
inline constexpr std::u16string_view kTimeOffset = u"time_offset";
inline constexpr std::u16string_view kTimeAdjusted = u"time_adjusted";
}  // namespace auth_key

/// The state, with the operations the session and the command-line tool perform on it. As a
/// JsonObject it also gives the raw keys (and takes memory-only ones).
class AuthState : public service::JsonObject {
 public:
  AuthState() = default;

  /// Reads a persisted text: an empty text is an empty state; nullopt when the text is not a
  /// JSON object (a damaged state).
  static std::optional<AuthState> parse(std::string_view text);
  /// The persisted text: compact UTF-8 JSON of every key that does not begin with "_".
  std::string persisted_json() const;

  /// True while the state holds "username" and "userid".
  bool signed_in() const;
  /// The account's user name; empty when not signed in.
  std::u16string account_name() const;
  /// Leaves the account: removes the account fields, "auth_token", "sdb_size" and
  /// "sdb_modified".
  void sign_off();

  /// The account fields and "auth_token" (absent ones as empty values), for a worker's copy.
  service::JsonObject auth_info() const;
  /// Takes the four account fields of info (absent ones as empty values).
  void set_account(const service::JsonObject& info);
  std::u16string auth_token() const;
  void set_auth_token(std::u16string_view token);
  std::u16string proxy_auth() const;
  void set_proxy_auth(std::u16string_view credentials);

  /// "dbv_server", "dbv_syncl" and "dbv_syncs", and "sdb_size" and "sdb_modified" (0 when absent).
  sync::SyncVersions versions() const;
  /// Writes "dbv_server", "dbv_syncl" and "dbv_syncs".
  void set_versions(std::int32_t dbv_server, std::int32_t dbv_syncl, std::int32_t dbv_syncs);
  /// Writes "sdb_size" and "sdb_modified" as given (texts as the service sent them).
  void set_server_copy(std::u16string_view size, std::u16string_view modified);
  void set_server_copy(std::int32_t size, std::int32_t modified);

  /// "time_offset" and "time_adjusted" (0 when absent).
  clock::Correction clock_correction() const;
  void set_clock_correction(clock::Correction correction);
};

}  // namespace tovr::wallet
