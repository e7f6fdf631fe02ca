#pragma once
// The service's side of a running sync, over the service client: the commands of a server sync
// (POST .../direct), the relay of a device sync (POST .../pipe to send, DELETE .../pipe to
// receive), the id report (POST .../pid) and the end of the sync (DELETE .../<syncid>).
//
// A request that ends a sync (the end itself, the exchange of "end" and its answer, and the
// message that tells the other device why a sync stopped) must reach the service even when the
// sync stops because the user canceled it: such requests are wrapped in the closing hook, during
// which the worker's cancel leaves the request in flight alone.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "service/tovr_client.h"
#include "sync/channel.h"

namespace tovr::wallet {

class HttpSyncPeer : public sync::SyncChannel, public sync::SyncRelay {
 public:
  /// closing(true) before and closing(false) after a request that ends the sync.
  using ClosingFn = std::function<void(bool closing)>;

  /// client (not owned) must outlive the peer. syncid comes from the sync start answer and
  /// becomes part of request paths: anything but ASCII letters, digits, "-" and "_" (or an empty
  /// id) is refused with ClientError "InvalidEncoding". wait_seconds is the "timeout" of relay
  /// receives.
  HttpSyncPeer(service::TovrClient& client, std::u16string_view syncid, std::int32_t wait_seconds,
               ClosingFn closing = {});

  // SyncChannel (server sync): POST .../direct with the command; the answer without its
  // "res_code" and "res_mesg". Errors of the service client pass on (ServiceError for a refused
  // command).
  service::JsonObject send_command(const service::JsonObject& command) override;
  /// send_command as a closing request.
  service::JsonObject send_final_command(const service::JsonObject& command) override;

  // SyncRelay (device sync).
  /// POST .../pipe. A message with "rem_res_code" (a slave's last word) is a closing request.
  void post(const service::JsonObject& message) override;
  /// POST .../pipe as a closing request.
  void post_final(const service::JsonObject& message) override;
  /// DELETE .../pipe with "timeout"; ServiceError "Timeout" when nothing came in time.
  service::JsonObject receive() override;
  /// receive as a closing request.
  service::JsonObject receive_final() override;

  // Both.
  /// POST .../pid with the report.
  void report_ids(const service::JsonObject& report) override;
  /// DELETE .../<syncid> with "reason" (a closing request).
  void finish(std::u16string_view reason) override;

 private:
  service::JsonObject call(std::u16string_view method, std::u16string_view path,
                           service::JsonObject body, bool closing);
  service::JsonObject receive_message(bool closing);

  service::TovrClient& client_;
  std::u16string sync_path_;
  std::int32_t wait_seconds_;
  ClosingFn closing_;
};

}  // namespace tovr::wallet
