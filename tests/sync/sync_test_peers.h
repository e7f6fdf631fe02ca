#pragma once
// In-process peers for the sync engine: a service that answers the "direct" commands of a server
// sync as tovrin-service does, a relay that carries a device sync between a master and a slave in
// one thread (or, for the threaded test, between two threads), and a simulated device: a wallet
// database with its version bookkeeping.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "core/json.h"
#include "sync/channel.h"
#include "sync/control.h"
#include "sync/database.h"
#include "sync/master.h"
#include "sync/slave.h"
#include "wallet/wallet_db.h"
#include "wallet/wallet_test_support.h"

namespace tovr::sync::test {

using service::JsonObject;

/// An error answer of the service ("res_code" other than "OK"), as the service client raises it.
class PeerError : public Exception {
 public:
  explicit PeerError(std::u16string code) : Exception(std::move(code)) {}
  std::u16string_view class_name() const override { return u"ServiceError"; }
};

/// The account on the service: its copy of the wallet and its id counters.
class FakeService {
 public:
  std::string copy;
  std::uint32_t version = 0;
  std::uint32_t modified = 0;
  std::uint32_t pid_type = 65;
  std::uint32_t pid_record = 65;

  // What the syncs moved: database bytes served by "get" and taken by "put".
  std::int64_t bytes_served = 0;
  std::int64_t bytes_taken = 0;
  int copies_stored = 0;
  std::vector<JsonObject> id_reports;
  std::vector<std::u16string> finish_reasons;
  /// Called before each command is handled; tests edit databases or store copies from here.
  std::function<void(const JsonObject& command)> before_command;
  /// Bumped by restart: syncs started before it answer "SyncNotFound" (the service keeps its
  /// syncs in memory; the copy and the counters are on its disk).
  int generation = 0;
  void restart() { ++generation; }

  /// The copy read back with key.
  wallet::DatabaseStore read_copy(const wallet::Key& key) const;
};

/// One server sync on FakeService: the "direct" commands (chunks of 24 576 bytes, version + 1 per
/// stored upload, "end" answering the new version, "CopyChanged" when another sync stored a copy
/// since "stat"), the id report and the end of the sync.
class FakeServerSync : public SyncChannel {
 public:
  explicit FakeServerSync(FakeService& service)
      : service_(service), generation_(service.generation) {}
  JsonObject send_command(const JsonObject& command) override;
  void report_ids(const JsonObject& report) override;
  void finish(std::u16string_view reason) override;

 private:
  // "SyncNotFound" once the service restarted, "SyncEnded" after finish.
  void check_open() const;

  FakeService& service_;
  int generation_;
  int state_ = 0;
  std::uint32_t stat_version_ = 0;
  std::size_t read_position_ = 0;
  std::string upload_;
  enum class Upload { None, Receiving, Complete } upload_state_ = Upload::None;
  bool ended_ = false;
};

/// Takes an id report as the service's "pid" request does: each counter whose count is not 0
/// moves to start + count, but only when every such start equals its counter; otherwise nothing
/// changes and the report fails with "IdsTaken".
void apply_id_report(FakeService& account, const JsonObject& report);

/// A device sync's relay with both ends in one thread: when the master waits for an answer, the
/// slave serves one round. Every message is logged.
class StepRelay {
 public:
  StepRelay(SyncSlave& slave, FakeService& account);
  SyncRelay& master_end() { return master_; }
  SyncRelay& slave_end() { return slave_end_; }

  /// The error that ended the slave (as its task sees it: "InvalidKey" named for the device).
  std::exception_ptr slave_error;
  std::vector<JsonObject> to_slave_log;
  std::vector<JsonObject> to_master_log;
  std::u16string finish_reason;
  /// Called with each message the slave takes from the relay, before it answers; it may change
  /// the message.
  std::function<void(JsonObject& message)> before_slave_message;
  /// The slave's user canceled: as over HTTP, its requests in flight are aborted, except the
  /// closing ones (post_final and a message with "rem_res_code").
  bool slave_canceled = false;

 private:
  struct MasterEnd : SyncRelay {
    StepRelay& relay;
    explicit MasterEnd(StepRelay& r) : relay(r) {}
    void post(const JsonObject& message) override;
    JsonObject receive() override;
    void report_ids(const JsonObject& report) override;
    void finish(std::u16string_view reason) override;
  };
  struct SlaveEnd : SyncRelay {
    StepRelay& relay;
    explicit SlaveEnd(StepRelay& r) : relay(r) {}
    void post(const JsonObject& message) override;
    void post_final(const JsonObject& message) override;
    JsonObject receive() override;
    void report_ids(const JsonObject&) override {}
    void finish(std::u16string_view) override {}
  };
  void drive_slave();

  SyncSlave& slave_;
  FakeService& account_;
  MasterEnd master_{*this};
  SlaveEnd slave_end_{*this};
  std::deque<JsonObject> to_slave_;
  std::deque<JsonObject> to_master_;
  bool ended_ = false;
  bool canceled_ = false;
};

/// A device sync's relay between two threads: each end blocks in receive until a message comes,
/// the sync is ended, or a generous time-out runs out ("Timeout").
class ThreadRelay {
 public:
  explicit ThreadRelay(FakeService& account) : account_(account) {}
  SyncRelay& master_end() { return master_; }
  SyncRelay& slave_end() { return slave_; }

 private:
  struct End : SyncRelay {
    ThreadRelay& relay;
    bool is_master;
    End(ThreadRelay& r, bool master) : relay(r), is_master(master) {}
    void post(const JsonObject& message) override;
    JsonObject receive() override;
    void report_ids(const JsonObject& report) override;
    void finish(std::u16string_view reason) override;
  };

  FakeService& account_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<JsonObject> queues_[2];  // [0] to the master, [1] to the slave
  bool ended_ = false;
  bool canceled_ = false;
  End master_{*this, true};
  End slave_{*this, false};
};

/// A device's sync calls passed on to inner, between two hooks: `before` runs first (tests use it
/// to edit the database or fail the call at that moment), `after` once the call returned. A hook
/// gets the call's name ("get_db_stat", "check_db_stat", "get_database", "put_database",
/// "record_claimed_ids", "settle_claimed_ids", "sync_complete").
class HookedCalls : public SyncDatabase {
 public:
  explicit HookedCalls(SyncDatabase& inner) : inner_(inner) {}
  std::function<void(std::u16string_view call)> before;
  std::function<void(std::u16string_view call)> after;

  void get_db_stat(SyncSnapshot& snapshot) override;
  void check_db_stat(const SyncSnapshot& snapshot) override;
  void get_database(SyncSnapshot& snapshot) override;
  void put_database(SyncSnapshot& snapshot, const IdMapping& local_ids) override;
  void record_claimed_ids(const IdMapping& local_ids) override;
  void settle_claimed_ids() override;
  void sync_complete(const JsonObject& peer_state, bool with_server) override;
  wallet::Key current_key() override { return inner_.current_key(); }
  std::optional<wallet::Key> previous_key() override { return inner_.previous_key(); }

 private:
  template <typename Call>
  void call(std::u16string_view name, Call&& run) {
    if (before) before(name);
    run();
    if (after) after(name);
  }
  SyncDatabase& inner_;
};

/// A simulated device: a wallet (built-in types and samples, saved in memory) under a master
/// password, with the session's version bookkeeping and the sync calls on it (through calls).
class Device {
 public:
  explicit Device(std::u16string_view password = u"master password");
  /// A wallet that was never written (version 0, no entries) under password.
  static std::unique_ptr<Device> empty(std::u16string_view password = u"master password");

  /// The device's process ends and starts again: what was only in memory is gone, the wallet is
  /// read from its saved file and the bookkeeping is the one last persisted.
  void restart();

  std::int32_t add_record(std::int32_t type_id, std::u16string_view name,
                          std::u16string_view notes = u"");
  void edit_record(std::int32_t id, std::u16string_view notes);
  void delete_record(std::int32_t id);
  void set_record_type(std::int32_t id, std::int32_t type_id, std::u16string_view notes);
  std::int32_t add_type(std::u16string_view name, const std::vector<std::u16string>& fields);
  void add_field(std::int32_t id, std::u16string_view field);
  /// Removes the type's first field (which rewrites its records) and appends field instead.
  void replace_first_field(std::int32_t id, std::u16string_view field);
  void delete_type(std::int32_t id);

  /// Live entries (neither empty nor deleted) of kind, by id.
  std::map<std::int32_t, std::string> live(wallet::Kind kind) const;
  /// The id of the live record named name, 0 when there is none.
  std::int32_t find_record(std::u16string_view name);
  std::uint32_t version() const { return db->store().version; }

  wallet::test::MemoryFiles files;
  wallet::Ref<wallet::WalletDB> db = wallet::make_ref<wallet::WalletDB>(nullptr, &files);
  SyncVersions versions;
  /// The bookkeeping as the session persisted it (after each change a completed sync made).
  SyncVersions persisted;
  WalletSyncDatabase database{*db, versions, [this] { persisted = versions; }};
  /// The calls every sync of this device makes (master and slave); tests hook them.
  HookedCalls calls{database};

 private:
  struct Unopened {};
  explicit Device(Unopened) {}

  std::u16string password_;
};

/// Live entries of kind in a store, by id.
std::map<std::int32_t, std::string> live_entries(const wallet::DatabaseStore& store,
                                                 wallet::Kind kind);

/// One server sync of device as the "sync" task runs it once the service started it: the master
/// algorithm with the device's bookkeeping and the account's counters; "InvalidKey" named for the
/// server.
SyncOutcome server_sync(Device& device, FakeService& service, SyncControl& control);
SyncOutcome server_sync(Device& device, FakeService& service);

/// One device sync through a StepRelay, with the errors that ended each side.
struct DeviceSync {
  SyncOutcome outcome;
  std::exception_ptr master_error;
  std::exception_ptr slave_error;
  std::vector<JsonObject> to_slave;
  std::vector<JsonObject> to_master;
  std::u16string finish_reason;
};
/// before_slave_message may change the message (a test strips fields from it); the controls,
/// when given, receive each side's progress.
DeviceSync device_sync(Device& master, Device& slave, FakeService& account,
                       std::function<void(JsonObject&)> before_slave_message = {},
                       SyncControl* master_control = nullptr, SyncControl* slave_control = nullptr);

/// The code of a WalletError or of a service error (PeerError), or the class name of any other
/// error.
std::u16string error_code_of(const std::exception_ptr& error);

}  // namespace tovr::sync::test
