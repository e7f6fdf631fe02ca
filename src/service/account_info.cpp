#include "service/account_info.h"

#include "core/errors.h"

namespace tovr::service {

void apply_account_rule(JsonObject& stored, const JsonObject& fresh) {
  const std::u16string known = stored.get_text(u"userid");
  if (!known.empty() && fresh.get_text(u"userid") != known)
    throw wallet::WalletError(u"AccountDifferent");
  JsonObject updated = stored;
  updated.copy_keys(fresh, kAccountKeys, false);
  stored = std::move(updated);
}

void copy_auth_info(const JsonObject& stored, JsonObject& out) {
  for (const auto& [key, value] : stored.entries()) {
    if (key == u"username" || key == u"userid" || key == u"session" || key == u"authkey" ||
        key == u"auth_token")
      out.set_text(key, value);
  }
}

}  // namespace tovr::service
