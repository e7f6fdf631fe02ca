#pragma once
// The account's authentication state as the service client reads and writes it: a JSON object
// with "username", "userid", "session", "authkey" and "auth_token". The session keeps the
// stored copy; these are the rules every copy follows. Everything here is secret except
// "username" and "userid": never traced.
#include <string_view>

#include "core/json.h"

namespace tovr::service {

/// The account fields a log-in or sign-up answers with.
inline constexpr std::u16string_view kAccountKeys = u"username userid session authkey";
/// What get_auth_info hands to the service client: the account fields and "auth_token".
inline constexpr std::u16string_view kAuthInfoKeys = u"username userid session authkey auth_token";

/// The account rule: a copy that holds a non-empty "userid" refuses an account with another
/// "userid" (WalletError "AccountDifferent") and stays as it was; otherwise the four account
/// fields of `fresh` are copied into `stored`. A field missing from `fresh` throws ClientError
/// "ParameterRequired" and also leaves `stored` unchanged. (A copy filled with empty values for
/// absent keys, as the session hands them out, counts as not signed in.)
void apply_account_rule(JsonObject& stored, const JsonObject& fresh);

/// Copies the auth-info fields that `stored` holds into `out` (fields it lacks are left alone).
void copy_auth_info(const JsonObject& stored, JsonObject& out);

}  // namespace tovr::service
