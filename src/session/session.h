#pragma once
// The session: the logic-side owner of the open wallet database, the account's authentication
// state and up to three worker threads that do everything touching the network. The user
// interface never waits on the network: it asks the session to start a named task on one of the
// threads, and the threads answer through the process-wide MainThread queue, which the
// user-interface thread drains when wake_ui asks it to.
//
// Thread indices: 0 MainServiceThread ("login", "signup", "sync"), 1 IdleNetThread
// ("adjust_time"), 2 AutoUpdateThread ("check_new_version", "download_update"). A thread is made
// on its first task and lives until the session stops it or abandons it (a thread that stays
// busy is detached and ends on its own).
//
// Status codes reported to on_status: 0 task started, 1 progress (text and ratio), 2 connected
// to the account, 3 task finished (whatever its outcome), 4 task failed (the error is in
// error(index)), 5 task canceled or its thread abandoned. Ratios are in 1/1024; -1 is none.
//
// Thread: everything here runs on the user-interface thread (the thread that called start),
// except wake_ui, which runs on whichever thread posted to the queue. The authentication state
// holds secrets (session id, account key, token, proxy credentials): it is never traced, and
// whoever persists it (save_auth_state) keeps it in owner-only storage.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "core/json.h"
#include "core/queued_message.h"
#include "service/service_config.h"
#include "session/auth_state.h"
#include "session/update_image.h"
#include "wallet/ref_obj.h"
#include "wallet/wallet_db.h"

namespace tovr::wallet {

class AsyncThread;

/// Task status codes (see the file comment).
namespace status {
inline constexpr int kStarted = 0;
inline constexpr int kProgress = 1;
inline constexpr int kConnected = 2;
inline constexpr int kFinished = 3;
inline constexpr int kFailed = 4;
inline constexpr int kCanceled = 5;
}  // namespace status

/// The ratio of a report that has none.
inline constexpr std::int32_t kNoRatio = -1;

class Session {
 public:
  static constexpr int kThreadCount = 3;
  static constexpr int kMainServiceIndex = 0;
  static constexpr int kIdleNetIndex = 1;
  static constexpr int kAutoUpdateIndex = 2;
  /// The value of reporting_index while no status report is being delivered.
  static constexpr int kNotReporting = 3;

  /// Threads made by this session talk to the service of config (ServiceConfig: HTTPS, plain
  /// HTTP only to a loopback development service).
  explicit Session(service::ServiceConfig config = {});
  /// Detaches and stops the threads that still exist; saves nothing.
  ///
  /// Contract for subclasses: a started session must be stopped (stop) before its subclass part
  /// is destroyed, so a subclass that overrides an operation calls stop in its own destructor.
  /// Until stop returns, any worker may call wake_ui (and the user-interface thread the other
  /// operations) on the object; once the subclass part is gone those would run on a
  /// half-destroyed object. Destroying a session that was started and not stopped is a
  /// programming error: it is traced, and a debug build stops with an assertion.
  virtual ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const service::ServiceConfig& service_config() const { return config_; }
  /// Threads made after this use config; existing ones keep theirs.
  void set_service_config(service::ServiceConfig config) { config_ = std::move(config); }

  /// The opaque handle that tasks carry as "__session"; unique in the process, never reused.
  std::int32_t handle() const { return handle_; }
  /// The live session with that handle, or null.
  static Session* from_handle(std::int32_t handle);

  // ---- The database ------------------------------------------------------------------------

  /// Attaches the open wallet database (or null); the session keeps a reference.
  void attach_database(Ref<WalletDB> database) { database_ = std::move(database); }
  const Ref<WalletDB>& database() const { return database_; }

  // ---- Life cycle ---------------------------------------------------------------------------

  /// Registers with MainThread as the user-interface session, the one woken for every thread's
  /// messages (when another is registered, this one takes over when that one stops), then loads
  /// the authentication state (load_auth_state): an empty text leaves it empty and
  /// the three version fields 0; otherwise the clock correction is restored from "time_offset"
  /// and "time_adjusted" and the version fields from their keys. A text that is not a JSON
  /// object counts as empty (AuthState::parse).
  void start();
  /// Saves a dirty database and closes it; answers any open question with cancel and asks every
  /// thread to quit; saves the authentication state; unregisters (after that nothing calls
  /// wake_ui on this session). Errors of the database save, else of saving the authentication
  /// state, pass on after the rest was done.
  /// Stopping again, or a session never started, does no harm.
  void stop();

  // ---- Tasks --------------------------------------------------------------------------------

  /// Runs the named task on thread index: clears error(index), makes the thread when there is
  /// none (hand-over wait 2000 ms, else 200 ms) and hands the task over. A thread that stays
  /// busy is abandoned and the task handed to a fresh one; a second ThreadBusy passes on. A new
  /// thread for an unusable service URL throws ConfigError. Tasks are numbered per index (the
  /// number travels as "__task"): an error that a task reports after a newer one was started on
  /// its index (a canceled task that ended late) is reported as status 5 and never lands in
  /// error(index), which belongs to the newer task.
  void start_task(int index, std::u16string_view name, const service::JsonObject& parameters);
  /// Frees slot index for a new task: a pending question is answered with cancel (the thread
  /// stays); otherwise the thread is asked to cancel and given 1000 ms to become idle; if it
  /// does not, it is detached from the session, status 5 is reported for index, and the slot
  /// is cleared. Nothing for an empty slot.
  void abandon_thread(int index);
  /// True when thread index exists and is busy (or its lock is held).
  bool thread_busy(int index);
  /// The thread in slot index, or null.
  AsyncThread* thread(int index) const { return threads_.at(static_cast<std::size_t>(index)); }

  /// "sync" on thread 0 with "dbv_syncl" and "dbv_syncs" from the authentication state (when
  /// present) and "with_server" (true: with the account's copy; false: with another device of
  /// the account). Clears the start-up hint.
  void start_sync(bool with_server);
  /// "login" on thread 0: connects to the account, asking for credentials when needed.
  void start_login();
  /// "signup" on thread 0: creates the account and signs in to it.
  void start_signup(std::u16string_view username, std::u16string_view password);
  /// "check_new_version" on thread 2; the cookie comes back with the result.
  void check_new_version(std::int32_t cookie);
  /// "download_update" on thread 2: the image at image_url is downloaded through temp_dir to
  /// file_path (a template, see http::expand_download_template) and accepted only when it
  /// verifies against what the last check answered for that URL (session/update_image.h).
  void download_update(std::u16string_view image_url, std::u16string_view file_path,
                       std::u16string_view temp_dir, std::int32_t cookie);

  // ---- Account ------------------------------------------------------------------------------

  /// Leaves the account: asks the service to end the stored session in the background, best
  /// effort (end_service_session, session/session_end.h: never waited for, a failure ignored);
  /// removes "username", "userid", "session", "authkey", "auth_token", "sdb_size",
  /// "sdb_modified" and the proxy credentials "proxy_auth", zeroes the version fields and saves
  /// the state at once. With keep_data and a database attached, the database is detached from the
  /// account (its account's objects become pending again and are saved).
  void sign_off(bool keep_data);
  /// Answers the open "login" or "proxy_auth" question with a user name and password.
  void answer_login(std::u16string_view username, std::u16string_view password);
  /// Answers the open question: ok, or cancel (the worker sees OperationCanceled).
  void answer_ask(bool ok);
  /// True while the authentication state holds "username" and "userid".
  bool signed_in() const;

  // ---- Periodic work ------------------------------------------------------------------------

  /// Every 500 ms: after 800 ms the authentication state and a dirty open database are saved;
  /// after 10 s an automatic sync starts when allowed; after 20 s a day-old clock correction
  /// is renewed. Intervals are measured from the tick stamps (reset_tick_stamps). Errors of the
  /// database save pass on.
  void tick();
  /// Sets the three tick stamps to now (the user was active).
  void reset_tick_stamps();
  /// False when no network interface but the loopback is up. Otherwise starts "adjust_time"
  /// on thread 1 (unless it is busy or its last attempt is less than 2 s old) and answers
  /// whether the last attempt succeeded (last_adjust_time, session/idle_net_thread.h).
  bool idle_net_check();
  /// Saves the authentication state when it changed (or the clock correction did): the version
  /// fields and the clock correction are written into it, and a copy without the keys that begin
  /// with "_" goes to save_auth_state.
  void save_auth_state_now();

  // ---- State --------------------------------------------------------------------------------

  const AuthState& auth_state() const { return auth_; }
  /// Keys beginning with "_" are kept in memory only.
  AuthState& mutable_auth_state() { return auth_; }
  bool auth_dirty() const { return auth_dirty_; }
  void set_auth_dirty() { auth_dirty_ = true; }
  /// The last error of the task of thread index; empty when it succeeded or runs.
  const ErrorHolder& error(int index) const { return errors_.at(static_cast<std::size_t>(index)); }
  /// Bit i set: status reports of thread i reach on_status. Default 1 (thread 0 only).
  std::uint32_t status_mask() const { return status_mask_; }
  void set_status_mask(std::uint32_t mask) { status_mask_ = mask; }
  /// While on_status runs, the index of the thread reported on; kNotReporting otherwise.
  int reporting_index() const { return reporting_index_; }
  /// The sync-needed flags (kDatabaseDirty, kLocalChanged, kServerChanged of sync/versions.h)
  /// from the version bookkeeping and the attached open database; 0 without one.
  unsigned sync_needed_flags() const;
  /// The start-up hint of automatic sync: set by the application when its settings are loaded
  /// or reset, cleared whenever a sync starts, so that one automatic sync follows each start.
  bool sync_hint() const { return sync_hint_; }
  void set_sync_hint(bool hint) { sync_hint_ = hint; }
  std::int32_t dbv_server() const { return dbv_server_; }
  std::int32_t dbv_syncl() const { return dbv_syncl_; }
  std::int32_t dbv_syncs() const { return dbv_syncs_; }
  void set_dbv_server(std::int32_t v) { dbv_server_ = v; }
  void set_dbv_syncl(std::int32_t v) { dbv_syncl_ = v; }
  void set_dbv_syncs(std::int32_t v) { dbv_syncs_ = v; }

  /// Delivers an event of thread index: "update_status" to on_status (when the status mask lets
  /// it through), "version_check_complete" and "download_complete" of thread 2 to their
  /// operations. Other events are ignored. Never throws.
  void dispatch_event(const std::u16string& name, const service::JsonObject& parameters, int index);

 protected:
  // ---- What the user interface supplies (defaults: no user interface) -------------------------

  /// A log-in question (answer_login or answer_ask). Default: canceled.
  virtual void ask_login(const std::u16string& username, const std::u16string& password,
                         bool last_login_failed);
  /// A message from the service with up to 10 action texts (answer_ask). Default: canceled.
  virtual void show_server_message(const std::u16string& reason, const std::u16string& title,
                                   const std::u16string& message,
                                   const std::vector<std::u16string>& actions);
  /// A proxy asks for credentials (answer_login or answer_ask). Default: throws
  /// HttpProxyError "AuthRequired", which fails the question.
  virtual void ask_proxy_auth(const std::u16string& username, const std::u16string& password);
  /// A status report of a thread whose bit is set in the status mask. Default: nothing.
  virtual void on_status(int status, const std::u16string& message, std::int32_t ratio);
  /// Persists the authentication state (UTF-8 JSON; secrets inside). Default: keeps nothing.
  virtual void save_auth_state(const std::string& text);
  /// Reads the persisted authentication state. Default: leaves text empty.
  virtual void load_auth_state(std::string& text);
  /// Asks the user-interface thread to drain MainThread soon. Runs on the posting thread (any
  /// thread), which may hold its own locks meanwhile, so it must only arrange the drain: never
  /// block, and never wait for a lock the user-interface thread may hold while it calls into the
  /// session or its threads. Default: nothing.
  virtual void wake_ui();
  /// The update check answered. Default: nothing.
  virtual void on_version_check_complete(const std::u16string& version,
                                         const std::u16string& image_url, std::uint32_t updated_at,
                                         std::int32_t cookie);
  /// An update image was downloaded and verified. Default: nothing.
  virtual void on_download_complete(const std::u16string& file_path,
                                    const std::u16string& content_type, std::int32_t cookie);
  /// Whether tick may start an automatic sync. Default: false.
  virtual bool can_auto_sync();
  /// Default: start_sync(true).
  virtual void start_auto_sync();
  /// A call of a thread of this session (the table in session_calls.cpp; the sync's calls of
  /// thread 0 in session_sync.cpp). Errors go back to the worker.
  virtual void on_call(const std::u16string& name, service::MessageData data, AsyncThread& sender);
  /// A question of a thread of this session: false refuses it (it is canceled at once). Only
  /// one question is open at a time.
  virtual bool on_ask(const std::u16string& name, service::MessageData data, AsyncThread& sender);

  // ---- Seams ------------------------------------------------------------------------------

  /// Makes the thread for index (not started). Default: the thread classes above.
  virtual AsyncThread* create_thread(int index);
  /// Whether some network interface other than the loopback is up (getifaddrs).
  virtual bool internet_connected();

  /// Reports status for thread index straight to on_status, through the status mask.
  void report_status(int index, int status, std::u16string_view message, std::int32_t ratio);

 private:
  friend class MainThread;

  // The thread whose question is open (delivered to on_ask and not answered yet), or -1.
  int open_question_index();
  void release_question(int index, bool ok);
  void on_task_error(const Exception& error, int index, std::int32_t task);
  // The sync's calls of thread 0 (sync_calls.h) on the live database; false for other names.
  bool on_sync_call(const std::u16string& name, service::MessageData data);
  sync::SyncVersions sync_versions() const;

  service::ServiceConfig config_;
  std::int32_t handle_;

  Ref<WalletDB> database_;
  std::array<AsyncThread*, kThreadCount> threads_{};
  std::array<ErrorHolder, kThreadCount> errors_;
  std::array<bool, kThreadCount> question_open_{};
  std::array<std::int32_t, kThreadCount> task_numbers_{};  // of the last task started per index
  std::uint32_t status_mask_ = 1;
  int reporting_index_ = kNotReporting;
  AuthState auth_;
  bool auth_dirty_ = false;
  std::array<std::uint32_t, 3> tick_stamps_{};
  std::int32_t dbv_server_ = 0;
  std::int32_t dbv_syncl_ = 0;
  std::int32_t dbv_syncs_ = 0;
  bool sync_hint_ = false;

  // What the last update check promised about its image, for the download of that URL.
  std::u16string checked_image_url_;
  UpdateImageDigest checked_image_;
};

}  // namespace tovr::wallet
