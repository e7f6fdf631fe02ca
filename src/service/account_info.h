#pragma once
// The account as the service client sees it: the fields a log-in or sign-up answers with, which
// every copy of the account state keeps under the same keys, the token obtained for its session,
// and the account rule. The session keeps the stored copy (session/auth_state.h); these are the
// rules every copy follows. Everything here is secret except "username" and "userid": never
// traced.
#include <string_view>

#include "core/errors.h"
#include "core/json.h"

namespace tovr::service {

/// The keys of the account fields (in log-in and sign-up requests and answers, and in every copy
/// of the account state).
namespace account_key {
inline constexpr std::u16string_view kUsername = u"username";
inline constexpr std::u16string_view kUserid = u"userid";
inline constexpr std::u16string_view kSession = u"session";
inline constexpr std::u16string_view kAuthkey = u"authkey";
/// The "Authorization" value the last token request gave ("Client <session>,<token>").
inline constexpr std::u16string_view kAuthToken = u"auth_token";
}  // namespace account_key

/// The account fields a log-in or sign-up answers with.
inline constexpr std::u16string_view kAccountKeys[] = {
    account_key::kUsername, account_key::kUserid, account_key::kSession, account_key::kAuthkey};
/// What get_auth_info hands to the service client: the account fields and "auth_token".
inline constexpr std::u16string_view kAuthInfoKeys[] = {
    account_key::kUsername, account_key::kUserid, account_key::kSession, account_key::kAuthkey,
    account_key::kAuthToken};

/// A log-in that names another account than the one this wallet holds: WalletError
/// "AccountDifferent", "Entered Tovrin account is different from the current one".
class AccountDifferent : public wallet::WalletError {
 public:
  static constexpr std::u16string_view kCode = u"AccountDifferent";
  AccountDifferent() : WalletError(kCode) {}

 protected:
  void fill_message(std::u16string& message) const override;
};

/// True when info holds all four account fields (a session a token can be asked for).
bool has_account(const JsonObject& info);

/// Copies the four account fields of answer into account; a missing one throws ClientError
/// "ParameterRequired" and leaves account unchanged.
void copy_account_fields(const JsonObject& answer, JsonObject& account);

/// The account rule: a copy that holds a non-empty "userid" refuses an account with another
/// "userid" (AccountDifferent) and stays as it was; otherwise the four account fields of `fresh`
/// are copied into `stored`. A field missing from `fresh` throws ClientError
/// "ParameterRequired" and also leaves `stored` unchanged. (A copy filled with empty values for
/// absent keys, as the session hands them out, counts as not signed in.)
void apply_account_rule(JsonObject& stored, const JsonObject& fresh);

/// Copies the auth-info fields that `stored` holds into `out` (fields it lacks are left alone).
void copy_auth_info(const JsonObject& stored, JsonObject& out);

}  // namespace tovr::service
