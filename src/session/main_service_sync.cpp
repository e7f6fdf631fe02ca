// The "sync" task of thread 0: sign in, pairing or the server's start, then the master algorithm
// or the slave loop over HTTP, with the live database reached through calls to the
// user-interface thread.
#include "core/errors.h"
#include "service/http_client.h"
#include "service/service_error.h"
#include "session/cpu_index.h"
#include "session/main_service_thread.h"
#include "session/main_thread.h"
#include "session/messages.h"
#include "session/session.h"
#include "session/sync_calls.h"
#include "sync/control.h"
#include "sync/errors.h"
#include "sync/master.h"
#include "sync/slave.h"

namespace tovr::wallet {

namespace {

using service::JsonObject;

constexpr std::u16string_view kSyncStartPath = u"/service/wallet/sync";

}  // namespace

// Defaults are master with zero pids; start_sync fills the pids only for a master.
struct MainServiceThread::SyncStart {
  bool master = true;
  std::uint32_t pid_type = 0;
  std::uint32_t pid_record = 0;
};

std::uint32_t MainServiceThread::cpu_index() { return read_cpu_index(); }

MainServiceThread::SyncStart MainServiceThread::start_sync(bool with_server) {
  JsonObject body;
  body.set_bool(u"with_server", with_server);
  // Only a device pairing sends cpu_index and timeout; a server sync sends with_server alone.
  if (!with_server) {
    body.set_int(u"cpu_index", static_cast<std::int32_t>(cpu_index()));  // written unsigned
    body.set_int(u"timeout", kDeviceWaitSeconds);
  }
  // The service answers "Timeout" when no other device asked in time: one more wait, then the
  // other device is taken to be absent.
  JsonObject answer;
  // Cancellation is checked before each request and after the answer, so a cancel during the wait
  // stops the sync before any role is taken.
  for (int attempt = 0;; ++attempt) {
    check_canceled();
    progress(with_server ? u"Requesting Sync..." : u"Waiting for Device...", kNoRatio);
    try {
      answer = authed_call(u"POST", kSyncStartPath, body);
    } catch (const service::ServiceError& e) {
      if (e.code() != service::result_code::kTimeout) throw;
      if (attempt > 0) throw sync::SyncError(sync::error_code::kSyncTimeout);
      continue;
    }
    check_canceled();
    break;
  }
  // These stay set until Clear's destructor empties them at the end of sync().
  remote_ = answer.get_text(u"remote");
  syncid_ = answer.get_text(u"syncid");
  SyncStart start;
  // Against the server this side is always master; in a device pairing the service's "role"
  // decides, and any value other than "master" makes it the slave.
  start.master = with_server || answer.get_text(u"role") == u"master";
  if (start.master) {
    start.pid_type = static_cast<std::uint32_t>(answer.get_int(u"pid_type"));
    start.pid_record = static_cast<std::uint32_t>(answer.get_int(u"pid_record"));
  }
  return start;
}

void MainServiceThread::sync() {
  const JsonObject params = task_parameters();
  // Clear resets these members on every exit, exceptions included, so on_progress stops feeding a
  // control that no longer exists and the sync id does not linger.
  struct Clear {
    MainServiceThread& thread;
    ~Clear() {
      thread.transfer_control_ = nullptr;
      thread.remote_.clear();
      thread.syncid_.clear();
    }
  } clear{*this};

  // Signs in and reports the account status before the sync is requested.
  connect();
  const bool with_server = params.get_bool(param::kWithServer);
  const SyncStart start = start_sync(with_server);
  progress(with_server    ? u"Working with Server"
           : start.master ? u"Working as Master"
                          : u"Working as Slave",
           kNoRatio);

  // The second callback lets check_canceled end the sync when it was canceled, and otherwise
  // returns false.
  sync::SyncControl control(
      [this](std::u16string_view text, std::int32_t ratio) { progress(text, ratio); },
      [this] {
        check_canceled();
        return false;
      });
  // Set before any transfer, so on_progress can report the bytes of the requests the sync makes.
  transfer_control_ = &control;
  // Each database operation becomes a call from this thread to the thread that holds the live
  // database.
  CallSyncDatabase database(
      [this](std::u16string_view name, service::MessageData data) { call(name, data); });
  HttpSyncPeer peer = sync_peer(syncid_);

  sync::run_sync_side(with_server, [&] {
    if (start.master) {
      sync::SyncMasterParams master_params;
      master_params.with_server = with_server;
      // The local versions come from the task's parameters, not from the auth state.
      master_params.dbv_syncl = static_cast<std::uint32_t>(params.get_int(auth_key::kDbvSyncl));
      master_params.dbv_syncs = static_cast<std::uint32_t>(params.get_int(auth_key::kDbvSyncs));
      master_params.pid_type = start.pid_type;
      master_params.pid_record = start.pid_record;
      if (with_server) {
        sync::SyncMaster(peer, database, master_params, control).run();
      } else {
        // A device master talks through a RelayChannel over the same peer; a server master uses
        // the peer directly.
        sync::RelayChannel channel(peer);
        sync::SyncMaster(channel, database, master_params, control).run();
      }
      return;
    }
    // A slave that stops (canceled too) tells the master through the relay; the master ends
    // the sync on the service.
    sync::SyncSlave(database, control).run(peer);
  });
}

HttpSyncPeer MainServiceThread::sync_peer(std::u16string_view syncid) {
  // The callback lets the peer mark its closing requests, which on_cancel then leaves running.
  return HttpSyncPeer(*this, syncid, kDeviceWaitSeconds, [this](bool on) { set_closing(on); });
}

void MainServiceThread::set_closing(bool closing) {
  std::lock_guard lock(cancel_mutex_);
  closing_ = closing;
}

void MainServiceThread::on_cancel() {
  {
    std::lock_guard lock(cancel_mutex_);
    // Holding the lock while aborting keeps set_closing from changing state in the middle of a
    // cancel.
    if (!closing_) cancel();  // the request in progress, if any
  }
  // Undelivered events are dropped outside the lock, whether or not a request was aborted.
  MainThread::instance().discard_events_from(this);
}

void MainServiceThread::on_progress(int kind, std::uint32_t a, std::uint32_t) {
  // Outside a sync there is no control, and the report is dropped.
  if (!transfer_control_) return;
  // Upload progress counts as sending and download progress as receiving; other kinds and the
  // second count are ignored.
  if (kind == http::progress::kUploading || kind == http::progress::kUploaded)
    transfer_control_->in_flight(sync::TransferDirection::Sending, a);
  else if (kind == http::progress::kDownloading)
    transfer_control_->in_flight(sync::TransferDirection::Receiving, a);
}

}  // namespace tovr::wallet
