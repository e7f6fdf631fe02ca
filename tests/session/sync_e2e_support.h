#pragma once
// Sync end to end: sessions in one process play the devices of one account against the real
// tovrin-service over TLS on loopback. Each device is a TestSession (the test thread plays its
// user interface) with a wallet of its own in memory and a processor index of its own, so that
// the service's choice of master is known in advance.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/json.h"
#include "service/tovr_client.h"
#include "session/main_service_thread.h"
#include "session_test_support.h"
#include "support/process_state.h"
#include "support/service_process.h"
#include "support/temp_dir.h"
#include "sync/sync_test_peers.h"

namespace tovr::wallet::test {

using sync::test::Device;

/// Thread 0 with a fixed processor index.
class FixedCpuThread : public MainServiceThread {
 public:
  FixedCpuThread(Session& session, service::ServiceConfig config, std::uint32_t cpu)
      : MainServiceThread(session, std::move(config)), cpu_(cpu) {}

 protected:
  std::uint32_t cpu_index() override { return cpu_; }

 private:
  std::uint32_t cpu_;
};

/// One device: a session with its wallet attached.
class SyncDevice : public TestSession {
 public:
  SyncDevice(service::ServiceConfig config, std::unique_ptr<Device> wallet, std::uint32_t cpu)
      : TestSession(std::move(config)), wallet_(std::move(wallet)), cpu_(cpu) {
    attach_database(wallet_->db);
  }
  // The wallet's files go with wallet_, before the session lets go of the database; the workers
  // stop while this object is still whole.
  ~SyncDevice() override {
    attach_database(nullptr);
    stop();
  }

  Device& wallet() { return *wallet_; }
  WalletDB& db() { return *wallet_->db; }

  /// Called on the test thread with the name of each call of thread 0, before the session
  /// handles it; the sync waits meanwhile.
  std::function<void(const std::u16string& name)> before_call;

  /// Each state the session persisted: its "dbv_syncl", and the version of the wallet file at
  /// that moment.
  struct Persisted {
    std::int32_t dbv_syncl;
    std::uint32_t file_version;
  };
  std::vector<Persisted> persisted;

  /// Runs one sync to its end; answers the ending status (3, 4 or 5, -1 on time-out).
  int sync(bool with_server = true);
  /// The progress texts of thread 0 from status position `from` on.
  std::vector<std::u16string> progress_since(std::size_t from) const;
  /// Whether a sync's progress from `from` on shows a transfer of database data.
  bool moved_data_since(std::size_t from) const;
  /// "Class/code" of the last error of thread 0.
  std::string error_text() const { return describe(error(0)); }

 protected:
  void on_call(const std::u16string& name, service::MessageData data,
               AsyncThread& sender) override {
    if (before_call && sender.index() == kMainServiceIndex) before_call(name);
    TestSession::on_call(name, data, sender);
  }
  void save_auth_state(const std::string& text) override;
  AsyncThread* create_thread(int index) override {
    if (index == kMainServiceIndex && !thread_factory)
      return new FixedCpuThread(*this, service_config(), cpu_);
    return TestSession::create_thread(index);
  }

 private:
  std::unique_ptr<Device> wallet_;
  std::uint32_t cpu_;
};

/// A device of the account that the test drives by hand: a bare service client that logs in
/// with the account's credentials when the service asks for it.
class ScriptedDevice : public service::TovrClient {
 public:
  ScriptedDevice(service::ServiceConfig config, std::u16string username, std::u16string password);

 protected:
  void ask_user(std::u16string_view type, JsonObject& object) override;
  void set_auth_info(const JsonObject& info) override;
  void get_auth_info(JsonObject& info) override;

 private:
  std::u16string username_, password_;
  JsonObject account_;
};

/// The services (started once for the executable) and the devices of the running test.
class SyncE2E : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  static service::ServiceConfig config();
  /// A service whose pairing and relay waits last at most a second (the client's 30 are capped).
  static service::ServiceConfig short_wait_config();

  /// A started device with a fresh wallet (built-in types and samples) under password, or an
  /// empty one (never written). Its status reports of thread 0 are recorded.
  SyncDevice& add_device(std::uint32_t cpu = 100, std::u16string_view password = u"master",
                         bool empty_wallet = false,
                         const service::ServiceConfig& service = config());
  /// The devices added from now on belong to a new account.
  void new_account();
  /// Signs device up to a new account (first device) and answers the log-in question of later
  /// devices with that account.
  void sign_up(SyncDevice& device);
  void sign_in(SyncDevice& device);
  /// Runs a device sync of a and b to its end; answers both ending statuses.
  std::pair<int, int> device_sync(SyncDevice& a, SyncDevice& b);

  std::u16string user_, password_ = u"account-pass";
  tovr::test::ClockCorrectionGuard no_correction_;
  std::vector<std::unique_ptr<SyncDevice>> devices_;
};

/// The names of the live records of a wallet, with repetitions.
std::multiset<std::u16string> record_names(WalletDB& db);

}  // namespace tovr::wallet::test
