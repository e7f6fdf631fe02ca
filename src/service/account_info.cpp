/*
 * Applies the account rule to JSON copies of the account state. It tests for the four account
 * fields, copies them through a scratch object so a missing one leaves the target untouched, and
 * copies the auth-info fields into another object.
 */
#include "service/account_info.h"

#include <algorithm>

namespace tovr::service {

void AccountDifferent::fill_message(std::u16string& message) const {
  message = u"Entered Tovrin account is different from the current one";
}

bool has_account(const JsonObject& info) {
  return std::all_of(std::begin(kAccountKeys), std::end(kAccountKeys),
                     [&](std::u16string_view key) { return info.has(key); });
}

void copy_account_fields(const JsonObject& answer, JsonObject& account) {
  // Work on a copy: get_text with optional=false throws on the first missing key, and only after
  // all four succeed does the move replace account.
  JsonObject updated = account;
  for (std::u16string_view key : kAccountKeys)
    updated.set_text(key, answer.get_text(key, /*optional=*/false));
  account = std::move(updated);
}

void apply_account_rule(JsonObject& stored, const JsonObject& fresh) {
  const std::u16string known = stored.get_text(account_key::kUserid);
  // An empty stored userid (also a key absent and read as empty) accepts any account.
  if (!known.empty() && fresh.get_text(account_key::kUserid) != known) throw AccountDifferent();
  copy_account_fields(fresh, stored);
}

void copy_auth_info(const JsonObject& stored, JsonObject& out) {
  for (std::u16string_view key : kAuthInfoKeys)
    if (stored.has(key)) out.set_text(key, stored.get_text(key));
}

}  // namespace tovr::service
