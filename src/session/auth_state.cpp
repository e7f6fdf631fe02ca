/*
 * Reads and writes the account's authentication state through typed accessors over the JsonObject
 * it derives from. Each getter and setter maps one field to its fixed key, parse and
 * persisted_json convert to and from the stored text, and sign_off removes the account's keys.
 * Numeric fields go through get_int and set_int, with casts to the unsigned fields of SyncVersions
 * and Correction.
 */
#include "session/auth_state.h"

namespace tovr::wallet {

namespace account_key = service::account_key;

std::optional<AuthState> AuthState::parse(std::string_view text) {
  AuthState state;
  // An empty text yields a state with no keys rather than nullopt, so a first run starts signed
  // off.
  if (text.empty()) return state;
  try {
    state.parse_json(text);
  } catch (const service::ClientError&) {
    return std::nullopt;
  }
  return state;
}

std::string AuthState::persisted_json() const {
  service::JsonObject persisted;
  for (const auto& [key, value] : entries())
    if (!key.starts_with(u'_')) persisted.set_text(key, value);
  return persisted.to_json();
}

bool AuthState::signed_in() const {
  // Both keys are required; either one alone reads as signed off, and account_name then gives an
  // empty name.
  return has(account_key::kUsername) && has(account_key::kUserid);
}

std::u16string AuthState::account_name() const {
  return signed_in() ? get_text(account_key::kUsername) : std::u16string();
}

void AuthState::sign_off() {
  // Only these keys are removed: the dbv_* versions and the time_* clock correction stay in the
  // state after a sign-off.
  for (std::u16string_view key : service::kAuthInfoKeys) remove_key(key);
  remove_key(auth_key::kSdbSize);
  remove_key(auth_key::kSdbModified);
  // Whoever uses the computer after the sign-off must not get through the proxy with them.
  remove_key(auth_key::kProxyAuth);
}

service::JsonObject AuthState::auth_info() const {
  service::JsonObject info;
  // Every key of kAuthInfoKeys is set, so the copy always holds the full set even when the state
  // lacks some of them.
  for (std::u16string_view key : service::kAuthInfoKeys) info.set_text(key, get_text(key));
  return info;
}

void AuthState::set_account(const service::JsonObject& info) {
  // Every account key is overwritten, so a field missing from info replaces what the state held
  // before.
  for (std::u16string_view key : service::kAccountKeys) set_text(key, info.get_text(key));
}

std::u16string AuthState::auth_token() const { return get_text(account_key::kAuthToken); }

void AuthState::set_auth_token(std::u16string_view token) {
  set_text(account_key::kAuthToken, token);
}

std::u16string AuthState::proxy_auth() const { return get_text(auth_key::kProxyAuth); }

void AuthState::set_proxy_auth(std::u16string_view credentials) {
  set_text(auth_key::kProxyAuth, credentials);
}

sync::SyncVersions AuthState::versions() const {
  sync::SyncVersions v;
  // Each stored int32 is cast to uint32, so a negative stored value wraps: -1 reads as 4294967295.
  v.dbv_server = static_cast<std::uint32_t>(get_int(auth_key::kDbvServer));
  v.dbv_syncl = static_cast<std::uint32_t>(get_int(auth_key::kDbvSyncl));
  v.dbv_syncs = static_cast<std::uint32_t>(get_int(auth_key::kDbvSyncs));
  v.sdb_size = static_cast<std::uint32_t>(get_int(auth_key::kSdbSize));
  v.sdb_modified = static_cast<std::uint32_t>(get_int(auth_key::kSdbModified));
  return v;
}

void AuthState::set_versions(std::int32_t dbv_server, std::int32_t dbv_syncl,
                             std::int32_t dbv_syncs) {
  set_int(auth_key::kDbvServer, dbv_server);
  set_int(auth_key::kDbvSyncl, dbv_syncl);
  set_int(auth_key::kDbvSyncs, dbv_syncs);
}

void AuthState::set_server_copy(std::u16string_view size, std::u16string_view modified) {
  set_text(auth_key::kSdbSize, size);
  set_text(auth_key::kSdbModified, modified);
}

// The numeric form of the server-copy fields; the text overload stores the service's texts
// unchanged.
void AuthState::set_server_copy(std::int32_t size, std::int32_t modified) {
  set_int(auth_key::kSdbSize, size);
  set_int(auth_key::kSdbModified, modified);
}

clock::Correction AuthState::clock_correction() const {
  // The offset stays signed; adjusted is stored as int32 and read back as uint32, so a round trip
  // through set_clock_correction keeps its bits.
  return {get_int(auth_key::kTimeOffset),
          static_cast<std::uint32_t>(get_int(auth_key::kTimeAdjusted))};
}

void AuthState::set_clock_correction(clock::Correction correction) {
  set_int(auth_key::kTimeOffset, correction.offset);
  set_int(auth_key::kTimeAdjusted, static_cast<std::int32_t>(correction.adjusted));
}

}  // namespace tovr::wallet
