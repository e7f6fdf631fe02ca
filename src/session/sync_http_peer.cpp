/*
 * Sends every request of one sync through the authenticated service client, under a path built
 * once from the sync id. Each public method funnels into call, which wraps closing requests in the
 * hook and strips the service's own result fields from the answer. The constructor refuses a bad
 * id before any request can be made, since the id is pasted into every path.
 */
#include "session/sync_http_peer.h"

#include "service/service_error.h"

namespace tovr::wallet {

namespace {

constexpr std::u16string_view kSyncPath = u"/service/wallet/sync/";

// Only ASCII letters, digits, "-" and "_" pass, so no "/", "." or "%" can reach the path: "../x"
// or "a/b" is refused.
bool usable_syncid(std::u16string_view id) {
  if (id.empty()) return false;
  for (char16_t c : id) {
    const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                    (c >= u'0' && c <= u'9') || c == u'-' || c == u'_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

HttpSyncPeer::HttpSyncPeer(service::TovrClient& client, std::u16string_view syncid,
                           std::int32_t wait_seconds, ClosingFn closing)
    : client_(client), wait_seconds_(wait_seconds), closing_(std::move(closing)) {
  // The id goes into request paths: it must not be able to name another resource.
  if (!usable_syncid(syncid))
    throw service::ClientError(service::ClientError::kInvalidEncoding, u"syncid");
  sync_path_ = std::u16string(kSyncPath) + std::u16string(syncid);
}

service::JsonObject HttpSyncPeer::call(std::u16string_view method, std::u16string_view path,
                                       service::JsonObject body, bool closing) {
  // RAII guard: the hook gets false even when authed_call throws, so closing mode never outlives
  // the request. With an empty hook, on stays false and the hook is never called.
  struct Closing {
    const ClosingFn& fn;
    bool on;
    Closing(const ClosingFn& f, bool o) : fn(f), on(o && f) {
      if (on) fn(true);
    }
    ~Closing() {
      if (on) fn(false);
    }
  } guard(closing_, closing);
  service::JsonObject answer = client_.authed_call(method, path, std::move(body));
  // The service's result code and message describe the HTTP call itself. Removing them leaves only
  // the peer's fields, so callers test "rem_res_code" alone.
  answer.remove_key(service::kResultCodeKey);
  answer.remove_key(service::kResultMessageKey);
  return answer;
}

service::JsonObject HttpSyncPeer::send_command(const service::JsonObject& command) {
  return call(u"POST", sync_path_ + u"/direct", command, false);
}

service::JsonObject HttpSyncPeer::send_final_command(const service::JsonObject& command) {
  return call(u"POST", sync_path_ + u"/direct", command, true);
}

void HttpSyncPeer::post(const service::JsonObject& message) {
  call(u"POST", sync_path_ + u"/pipe", message, message.has(u"rem_res_code"));
}

void HttpSyncPeer::post_final(const service::JsonObject& message) {
  call(u"POST", sync_path_ + u"/pipe", message, true);
}

service::JsonObject HttpSyncPeer::receive() { return receive_message(false); }

service::JsonObject HttpSyncPeer::receive_final() { return receive_message(true); }

service::JsonObject HttpSyncPeer::receive_message(bool closing) {
  service::JsonObject body;
  body.set_int(u"timeout", wait_seconds_);
  return call(u"DELETE", sync_path_ + u"/pipe", std::move(body), closing);
}

void HttpSyncPeer::report_ids(const service::JsonObject& report) {
  call(u"POST", sync_path_ + u"/pid", report, false);
}

void HttpSyncPeer::finish(std::u16string_view reason) {
  service::JsonObject body;
  body.set_text(u"reason", reason);
  call(u"DELETE", sync_path_, std::move(body), true);
}

}  // namespace tovr::wallet
