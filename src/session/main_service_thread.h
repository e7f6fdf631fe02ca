#pragma once
// Thread 0 of the session: the account's tasks. "login" connects to the account (logging in
// when the service asks for it), "signup" creates an account and connects to it, "sync" syncs
// the wallet with the service or another device.
#include <string>

#include "session/async_thread.h"

namespace tovr::wallet {

class MainServiceThread : public AsyncThread {
 public:
  MainServiceThread(Session& session, service::ServiceConfig config);

  /// The peer of the current sync ("server" or "device") and its sync id; empty between syncs.
  const std::u16string& remote() const { return remote_; }
  const std::u16string& syncid() const { return syncid_; }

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
  /// The sync of the task's parameters (main_service_sync.cpp).
  void sync();

  std::u16string remote_;
  std::u16string syncid_;
};

}  // namespace tovr::wallet
