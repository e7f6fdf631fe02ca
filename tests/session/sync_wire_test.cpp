// The sync's wiring to HTTP, against a scripted service on loopback where the real one cannot
// show it: transfer progress while a request is in flight, the requests that end a sync going
// through a cancel, sync ids that could change a request path, and the processor index offered
// for pairing.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <random>

#include "core/base64.h"
#include "core/text.h"
#include "session/cpu_index.h"
#include "support/event.h"
#include "support/http_server.h"
#include "sync/stream.h"
#include "sync_e2e_support.h"

namespace tovr::wallet::test {
namespace {

using namespace std::chrono_literals;

TEST(CpuIndex, ClockOfTheFirstProcessorTimesAHundred) {
  struct Case {
    const char* cpuinfo;
    std::uint32_t index;
  };
  const Case cases[] = {
      {"processor\t: 0\ncpu MHz\t\t: 2400.000\ncache size\t: 512 KB\n", 240000},
      {"processor\t: 0\ncpu MHz\t\t: 3192.614\nprocessor\t: 1\ncpu MHz\t\t: 800.000\n", 319261},
      {"cpu MHz : 1996.5", 199650},
      {"cpu MHz\t\t: 0.000\n", 0},
      {"cpu MHz\t\t: fast\n", 0},
      {"processor\t: 0\nBogoMIPS\t: 48.00\n", 0},  // no clock reported
      {"cpu MHz\t\t: 99999999999\n", 4294967295u},
      {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_cpu_index(c.cpuinfo), c.index) << c.cpuinfo;
}

/// What the scripted service answers; fixed before it starts.
struct Script {
  std::string copy;  // the account's copy (a database stream)
  std::uint32_t copy_version = 0;
  std::u16string syncid = std::u16string(64, u'a');
  bool slow_get = false;  // a "get" answer stops halfway until release is set
  bool hold = false;  // "direct" and relay requests and the end of a sync wait until release is set
};

/// A service that answers one server sync at a time as tovrin-service does, without accounts.
class ScriptedService {
 public:
  explicit ScriptedService(Script script) : script_(std::move(script)) {
    auto& routes = server_.routes();
    routes.Get("/service/wallet/database/status",
               [this](const auto&, auto& res) { answer(res, copy_state()); });
    routes.Post("/service/wallet/sync", [this](const auto&, auto& res) {
      answer(res, JsonObject{{u"role", u"master"},
                             {u"remote", u"server"},
                             {u"syncid", script_.syncid},
                             {u"pid_type", u"65"},
                             {u"pid_record", u"65"}});
    });
    routes.Post(R"(/service/wallet/sync/[^/]+/direct)",
                [this](const httplib::Request& req, httplib::Response& res) { direct(req, res); });
    routes.Post(R"(/service/wallet/sync/[^/]+/pid)",
                [this](const auto&, auto& res) { answer(res, {}); });
    routes.Post(R"(/service/wallet/sync/[^/]+/pipe)", [this](const auto&, auto& res) {
      wait_if_held();
      answer(res, {});
    });
    routes.Post(R"(/service/wallet/sync/[^/]+)", [this](const auto& req, auto& res) {
      if (req.get_header_value("X-Http-Method-Override") != "DELETE") return;
      wait_if_held();
      answer(res, {});
    });
    routes.set_logger([this](const httplib::Request& req, const httplib::Response&) {
      std::lock_guard lock(mutex_);
      paths_.push_back(req.path);
    });
    server_.start();
  }

  service::ServiceConfig config() const {
    service::ServiceConfig c;
    c.service_url = u"http://127.0.0.1:" + widen(std::to_string(server_.port()));
    return c;
  }
  /// Every path requested so far.
  std::vector<std::string> paths() const {
    std::lock_guard lock(mutex_);
    return paths_;
  }

  tovr::test::Event arrived;  // a held request came, or half of a slow "get" went out
  tovr::test::Event release;

 private:
  static void answer(httplib::Response& res, JsonObject fields) {
    fields.set_text(u"res_code", u"OK");
    fields.set_text(u"res_mesg", u"");
    res.set_content(fields.to_json(), "application/json");
  }
  JsonObject copy_state() const {
    JsonObject state;
    state.set_int(u"size", static_cast<std::int32_t>(script_.copy.size()));
    state.set_int(u"version", static_cast<std::int32_t>(script_.copy_version));
    state.set_int(u"modified", script_.copy.empty() ? 0 : 1'700'000'000);
    return state;
  }
  void wait_if_held() {
    if (!script_.hold) return;
    arrived.set();
    release.wait_for(10s);
  }

  void direct(const httplib::Request& req, httplib::Response& res) {
    wait_if_held();
    JsonObject command;
    command.parse_json(req.body);
    const std::u16string name = command.get_text(u"command");
    if (name != u"get") return answer(res, name == u"put" ? JsonObject() : copy_state());
    JsonObject chunk = copy_state();
    chunk.set_text(u"data", service::base64_encode(script_.copy.data(), script_.copy.size()));
    chunk.set_bool(u"next", false);
    if (!script_.slow_get) return answer(res, chunk);
    chunk.set_text(u"res_code", u"OK");
    chunk.set_text(u"res_mesg", u"");
    auto body = std::make_shared<std::string>(chunk.to_json());
    res.set_content_provider(
        body->size(), "application/json",
        [this, body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
          const std::size_t half = body->size() / 2;
          if (offset < half) return sink.write(body->data(), half);
          arrived.set();
          release.wait_for(10s);
          return sink.write(body->data() + offset, body->size() - offset);
        });
  }

  const Script script_;
  mutable std::mutex mutex_;
  std::vector<std::string> paths_;
  tovr::test::HttpServer server_;
};

/// An account as a signed-in session keeps it (the scripted service checks none of it).
std::string signed_in_state() {
  const std::u16string session(64, u'5');
  return JsonObject{{u"username", u"user@example.com"},
                    {u"userid", u"7"},
                    {u"session", session},
                    {u"authkey", std::u16string(64, u'6')},
                    {u"auth_token", u"Client " + session + u"," + std::u16string(64, u'7')}}
      .to_json();
}

class SyncWire : public ::testing::Test {
 protected:
  void SetUp() override { clear_proxy_environment(); }
  void TearDown() override { stop_devices(); }
  // Before a scripted service goes: a connection a device keeps open would hold up its end.
  void stop_devices() {
    for (auto& device : devices_) device->stop();
    finish_threads();
    devices_.clear();
  }
  SyncDevice& add_device(const ScriptedService& service, std::unique_ptr<Device> wallet) {
    devices_.push_back(std::make_unique<SyncDevice>(service.config(), std::move(wallet), 0));
    SyncDevice& device = *devices_.back();
    device.stored_state = signed_in_state();
    device.start();
    return device;
  }
  std::vector<std::unique_ptr<SyncDevice>> devices_;
};

TEST_F(SyncWire, DownloadProgressMovesWhileTheChunkIsInFlight) {
  Device source(u"master");
  std::mt19937 rng(5);
  for (int i = 0; i < 120; ++i) {
    std::u16string notes;
    for (int k = 0; k < 120; ++k) notes.push_back(static_cast<char16_t>(u'a' + rng() % 26));
    source.add_record(1, u"record " + widen(std::to_string(i)), notes);
  }
  Script script;
  script.copy = sync::encode_database(source.db->store(), source.db->key());
  ASSERT_LT(script.copy.size(), sync::kServerChunkBytes);  // one "get" carries it all
  script.copy_version = 1;
  script.slow_get = true;
  ScriptedService service(script);
  SyncDevice& device = add_device(service, Device::empty(u"master"));

  device.start_sync(true);
  // Only the in-flight report can fall strictly between the start and the end of the transfer.
  auto in_flight_seen = [&] {
    for (const StatusReport& s : device.statuses)
      if (s.status == status::kProgress && s.message == u"Receiving" && s.ratio > 0 &&
          s.ratio < 1024)
        return true;
    return false;
  };
  const bool seen = device.pump_until(in_flight_seen, 20s);
  service.release.set();
  EXPECT_TRUE(seen);
  ASSERT_EQ(device.wait_task_end(Session::kMainServiceIndex), status::kFinished)
      << device.error_text();
  EXPECT_EQ(record_names(device.db()), record_names(*source.db));
  stop_devices();
}

/// Thread 0 running one request of a sync on its own ("probe" with "what": "end", "command",
/// "end command" (the master's "end") or "end answer" (the wait for the slave's answer to it));
/// a cancel lets the held request go on, and the outcome is kept for the test.
class ProbeThread : public MainServiceThread {
 public:
  struct Outcome {
    tovr::test::Event done;
    std::mutex mutex;
    std::string result;
  };
  ProbeThread(Session& session, service::ServiceConfig config, tovr::test::Event& release,
              std::shared_ptr<Outcome> outcome)
      : MainServiceThread(session, std::move(config)), release_(release), outcome_(outcome) {}

 protected:
  bool run_task(const std::u16string& name) override {
    if (name != u"probe") return MainServiceThread::run_task(name);
    std::string result = "completed";
    try {
      HttpSyncPeer peer = sync_peer(std::u16string(64, u'b'));
      const std::u16string what = task_parameters().get_text(u"what");
      if (what == u"end")
        peer.finish(u"cancel");
      else if (what == u"end command")
        peer.send_final_command(JsonObject{{u"command", u"end"}});
      else if (what == u"end answer")
        peer.receive_final();
      else
        peer.send_command(JsonObject{{u"command", u"stat"}});
    } catch (const Exception& e) {
      result = to_system_utf8(e.class_name());
    }
    {
      std::lock_guard lock(outcome_->mutex);
      outcome_->result = result;
    }
    outcome_->done.set();
    return true;
  }
  void on_cancel() override {
    MainServiceThread::on_cancel();
    release_.set();  // runs on the cancelling thread, which holds no lock of the service
  }

 private:
  tovr::test::Event& release_;
  std::shared_ptr<ProbeThread::Outcome> outcome_;
};

TEST_F(SyncWire, CancelLeavesTheRequestThatEndsASyncToFinish) {
  struct Case {
    const char16_t* what;
    const char* result;
  };
  // The end of a sync (and a slave's last message) must reach the service even when the user
  // canceled: the other device waits for it. So must the master's "end" and the wait for its
  // answer: once "end" went out the peer may store, and the master should learn whether it did.
  // Anything else is aborted.
  for (const Case& c : {Case{u"end", "completed"}, Case{u"command", "OperationCanceled"},
                        Case{u"end command", "completed"}, Case{u"end answer", "completed"}}) {
    SCOPED_TRACE(to_system_utf8(c.what));
    Script script;
    script.hold = true;
    ScriptedService service(script);
    auto outcome = std::make_shared<ProbeThread::Outcome>();
    SyncDevice& device = add_device(service, std::make_unique<Device>(u"master"));
    device.thread_factory = [&](Session& s, int) -> AsyncThread* {
      return new ProbeThread(s, s.service_config(), service.release, outcome);
    };
    device.start_task(Session::kMainServiceIndex, u"probe", JsonObject{{u"what", c.what}});
    ASSERT_TRUE(service.arrived.wait_for(20s));
    device.abandon_thread(Session::kMainServiceIndex);
    ASSERT_TRUE(outcome->done.wait_for(20s));
    {
      std::lock_guard lock(outcome->mutex);
      EXPECT_EQ(outcome->result, c.result);
    }
    stop_devices();
  }
}

TEST_F(SyncWire, SyncIdThatCouldChangeARequestPathIsRefused) {
  for (const char16_t* id : {u"../../status", u"a/b", u"id?x=1", u""}) {
    SCOPED_TRACE(to_system_utf8(id));
    Script script;
    script.syncid = id;
    ScriptedService service(script);
    SyncDevice& device = add_device(service, std::make_unique<Device>(u"master"));
    device.wallet().add_record(1, u"new");
    EXPECT_EQ(device.sync(), status::kFailed);
    EXPECT_EQ(device.error_text(), "ClientError/InvalidEncoding");
    EXPECT_EQ(service.paths(), (std::vector<std::string>{"/service/wallet/database/status",
                                                         "/service/wallet/sync"}));
    stop_devices();
  }
}

}  // namespace
}  // namespace tovr::wallet::test
