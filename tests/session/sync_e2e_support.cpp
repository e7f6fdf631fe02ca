/*
 * Implements the helpers for the end-to-end sync tests: two tovrin-service processes are started
 * once for the test executable by a gtest global environment, one with normal waits and one with a
 * one-second maximum wait, sharing a temporary directory and a development TLS certificate. The
 * SyncE2E fixture builds client configs for either service, creates started devices, signs them up
 * or in, and runs syncs. Each run first notes the current length of the device's status list and
 * then waits for an ending status after that position, so reports from earlier tasks are never
 * mistaken for this one's end. SyncDevice also records each persisted auth state alongside the
 * wallet file version, and ScriptedDevice answers only log-in prompts.
 */
#include "sync_e2e_support.h"

#include <atomic>

#include "core/clock.h"
#include "core/text.h"
#include "service/account_info.h"

namespace tovr::wallet::test {

namespace {

// The service of the suite: one with the usual waits, one whose waits end after a second.
struct Services {
  // Declared first so that it is built before the certificate whose files it holds, and removed
  // only after everything else is gone.
  tovr::test::TempDir dir;
  tovr::test::DevCert cert = tovr::test::make_dev_cert(dir.file("tls"));
  static std::vector<std::string> args(const Services& s, const std::string& data,
                                       const char* max_wait) {
    // Cheap password hashes: the tests log in often, and the hash is not what they test.
    return {"--listen",
            "127.0.0.1:0",
            "--data-dir",
            s.dir.file(data),
            "--cert",
            s.cert.cert,
            "--key",
            s.cert.key,
            "--argon2-memory-kib",
            "1024",
            "--argon2-iterations",
            "1",
            "--max-wait",
            max_wait};
  }
  // Both processes come after dir and cert because args reads them while these members are
  // initialized; destruction in reverse order stops the services before their certificate and data
  // files go.
  tovr::test::ServiceProcess normal{args(*this, "data", "60")};
  tovr::test::ServiceProcess short_wait{args(*this, "data-short", "1")};
};

// Set only between the environment's SetUp and TearDown; SyncE2E::SetUp asserts this before any
// test uses it.
Services* services = nullptr;

// The services run once for the whole executable, whichever suites run.
class ServicesEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { services = new Services(); }
  void TearDown() override {
    delete services;
    services = nullptr;
  }
};
// Registered during static initialization, so the services start before the first test of any
// suite; gtest takes ownership of the environment.
[[maybe_unused]] ::testing::Environment* const services_environment =
    ::testing::AddGlobalTestEnvironment(new ServicesEnvironment);

service::ServiceConfig config_for(const tovr::test::ServiceProcess& process) {
  service::ServiceConfig c;
  c.service_url = widen(process.url());
  // The CA of the development certificate, so the client can verify the loopback service's TLS
  // certificate.
  c.ca_file = from_system_utf8(services->cert.ca);
  return c;
}

}  // namespace

// ---- SyncDevice

int SyncDevice::sync(bool with_server) {
  // Taken before the task starts, so only reports from this sync can end the wait.
  const std::size_t from = statuses.size();
  start_sync(with_server);
  return wait_task_end(kMainServiceIndex, from);
}

std::vector<std::u16string> SyncDevice::progress_since(std::size_t from) const {
  std::vector<std::u16string> texts;
  for (std::size_t i = from; i < statuses.size(); ++i)
    if (statuses[i].index == kMainServiceIndex && statuses[i].status == status::kProgress)
      texts.push_back(statuses[i].message);
  return texts;
}

bool SyncDevice::moved_data_since(std::size_t from) const {
  for (const std::u16string& text : progress_since(from))
    if (text == u"Receiving" || text == u"Sending") return true;
  return false;
}

void SyncDevice::save_auth_state(const std::string& text) {
  TestSession::save_auth_state(text);
  JsonObject state;
  state.parse_json(text);
  // An empty wallet may have no "wallet.db" file yet; its version is then recorded as 0.
  const auto& files = wallet_->files.files;
  auto file = files.find(u"wallet.db");
  persisted.push_back(
      {state.get_int(u"dbv_syncl"), file == files.end() ? 0u : file->second.store.version});
}

// ---- ScriptedDevice

ScriptedDevice::ScriptedDevice(service::ServiceConfig config, std::u16string username,
                               std::u16string password)
    : TovrClient(std::move(config)),
      username_(std::move(username)),
      password_(std::move(password)) {}

void ScriptedDevice::ask_user(std::u16string_view type, JsonObject& object) {
  // Any prompt other than log-in cancels the operation.
  if (type != u"login") throw OperationCanceled();
  object.set_text(u"username", username_);
  object.set_text(u"password", password_);
}

void ScriptedDevice::set_auth_info(const JsonObject& info) {
  service::apply_account_rule(account_, info);
}

void ScriptedDevice::get_auth_info(JsonObject& info) { service::copy_auth_info(account_, info); }

// ---- SyncE2E

void SyncE2E::SetUp() {
  ASSERT_NE(services, nullptr);
  clear_proxy_environment();
  new_account();
}

void SyncE2E::new_account() {
  static std::atomic<int> next{0};
  user_ = widen("sync-" + std::to_string(++next) + "@example.com");
}

void SyncE2E::TearDown() {
  // All devices stop before their threads are finished, and only then are they destroyed.
  for (auto& device : devices_) device->stop();
  finish_threads();
  devices_.clear();
}

service::ServiceConfig SyncE2E::config() { return config_for(services->normal); }
service::ServiceConfig SyncE2E::short_wait_config() { return config_for(services->short_wait); }

SyncDevice& SyncE2E::add_device(std::uint32_t cpu, std::u16string_view password, bool empty_wallet,
                                const service::ServiceConfig& service) {
  std::unique_ptr<Device> wallet =
      empty_wallet ? Device::empty(password) : std::make_unique<Device>(password);
  devices_.push_back(std::make_unique<SyncDevice>(service, std::move(wallet), cpu));
  SyncDevice& device = *devices_.back();
  device.start();
  return device;
}

void SyncE2E::sign_up(SyncDevice& device) {
  const std::size_t from = device.statuses.size();
  device.start_signup(user_, password_);
  ASSERT_EQ(device.wait_task_end(Session::kMainServiceIndex, from), status::kFinished)
      << device.error_text();
}

void SyncE2E::sign_in(SyncDevice& device) {
  const std::size_t from = device.statuses.size();
  // Queued before the log-in starts so that the credentials question finds its answer.
  device.login_answers = {{Answer::kCredentials, user_, password_}};
  device.start_login();
  ASSERT_EQ(device.wait_task_end(Session::kMainServiceIndex, from), status::kFinished)
      << device.error_text();
}

std::pair<int, int> SyncE2E::device_sync(SyncDevice& a, SyncDevice& b) {
  const std::size_t from_a = a.statuses.size(), from_b = b.statuses.size();
  a.start_sync(false);
  b.start_sync(false);
  int end_a = -1, end_b = -1;
  // Returns the first ending status (kFinished or above) of thread 0 after from, or -1 while none
  // has come.
  auto ended = [](const SyncDevice& d, std::size_t from) {
    for (std::size_t i = from; i < d.statuses.size(); ++i)
      if (d.statuses[i].index == Session::kMainServiceIndex &&
          d.statuses[i].status >= status::kFinished)
        return d.statuses[i].status;
    return -1;
  };
  // The condition checks both devices, so pumping continues until each has reported its own end.
  a.pump_until([&] {
    end_a = ended(a, from_a);
    end_b = ended(b, from_b);
    return end_a >= 0 && end_b >= 0;
  });
  return {end_a, end_b};
}

std::multiset<std::u16string> record_names(WalletDB& db) {
  std::multiset<std::u16string> names;
  // A multiset keeps repeated names, so two records with one name count twice.
  for (std::int32_t id : db.ids(kRecords)) names.insert(db.get_record(id)->name());
  return names;
}

}  // namespace tovr::wallet::test
