#pragma once
// Thread 0 of the session: the account's tasks. "login" connects to the account (logging in
// when the service asks for it), "signup" creates an account and connects to it, "sync" syncs
// the wallet with the service or another device.
#include <cstdint>
#include <mutex>
#include <string>

#include "session/async_thread.h"
#include "session/sync_http_peer.h"

namespace tovr::sync {
class SyncControl;
}  // namespace tovr::sync

namespace tovr::wallet {

class MainServiceThread : public AsyncThread {
 public:
  MainServiceThread(Session& session, service::ServiceConfig config);

  /// Seconds the service may wait for the other device, in the pairing request and in each relay
  /// receive of a device sync ("timeout").
  static constexpr std::int32_t kDeviceWaitSeconds = 30;

 protected:
  /// "sync", "login" and "signup"; other names are ignored. Always true.
  bool run_task(const std::u16string& name) override;

  /// Signs in: refreshes the account copy, reads the account's database status (the service
  /// client logs in when asked to), stores "dbv_server", "sdb_size" and "sdb_modified" in the
  /// copy and makes the call "connected" (status 2), then reports "Connected".
  void connect();
  /// Creates the account of the task's "username" and "password" with a digest signed by the
  /// client secret, stores it under the account rule and connects to it.
  void sign_up();
  /// The sync of the task's parameters (main_service_sync.cpp): signs in, asks the service to
  /// start a sync with it ("with_server") or with another device of the account, then runs the
  /// master algorithm or the slave loop over HTTP, with the live database reached through calls
  /// to the user-interface thread. A copy no key of this wallet reads ends the task with
  /// WalletError "ServerDBInvalidKey" or "RemoteDBInvalidKey"; no device within two pairing
  /// waits with "SyncTimeout".
  void sync();

  /// The processor index offered for pairing (the service makes the higher one master).
  /// Default: read_cpu_index.
  virtual std::uint32_t cpu_index();

  /// The service's side of the sync syncid, over this thread's client; its requests that end
  /// the sync are not aborted by a cancel (on_cancel).
  HttpSyncPeer sync_peer(std::u16string_view syncid);

  /// Aborts the request in progress, except one that ends a sync (see HttpSyncPeer), and drops
  /// this thread's undelivered events. Runs on the cancelling thread.
  void on_cancel() override;
  /// Feeds the body bytes of the request in flight into the running sync's transfer progress.
  void on_progress(int kind, std::uint32_t a, std::uint32_t b) override;

 private:
  struct SyncStart;
  SyncStart start_sync(bool with_server);
  void set_closing(bool closing);

  // The peer of the current sync ("server" or "device") and its sync id (a secret: never
  // traced); empty between syncs.
  std::u16string remote_;
  std::u16string syncid_;
  // The running sync's progress, while one runs; used by on_progress on this thread.
  sync::SyncControl* transfer_control_ = nullptr;
  // While set, on_cancel leaves the request in flight alone. Guarded by cancel_mutex_, which
  // on_cancel holds while it aborts, so that no abort meant for an earlier request lands on the
  // closing one.
  std::mutex cancel_mutex_;
  bool closing_ = false;
};

}  // namespace tovr::wallet
