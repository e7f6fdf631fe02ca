// Device pairing and the relay, with two threads as two devices of one account.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "server/shared_service.h"

namespace tovr::test {
namespace {

using service::JsonObject;

/// Two devices of one account: two sessions, each with its own client.
struct Devices {
  std::string user;
  TestClient first, second;
};

Devices two_devices(const std::string& prefix) {
  const SharedService& s = shared_service();
  std::string user = unique_user(prefix);
  TestClient first = signed_in_client(s.url, s.ca, user);
  TestClient second = signed_in_client(s.url, s.ca, user);  // logs in again: a second session
  return {user, std::move(first), std::move(second)};
}

Reply ask_to_pair(const TestClient& device, const std::string& cpu, const std::string& timeout) {
  return device.call("POST", "/service/wallet/sync",
                     json({{"with_server", "false"}, {"cpu_index", cpu}, {"timeout", timeout}}));
}

/// Pairs two devices: `first` waits, `second` asks (without waiting) until it finds it, so the
/// first is known to have asked first.
std::pair<Reply, Reply> pair(const Devices& d, const std::string& first_cpu,
                             const std::string& second_cpu) {
  auto waiting =
      std::async(std::launch::async, [&] { return ask_to_pair(d.first, first_cpu, "30"); });
  Reply second;
  for (int tries = 0; tries < 3000; ++tries) {
    second = ask_to_pair(d.second, second_cpu, "0");
    if (second.code() != u"Timeout") break;
  }
  return {waiting.get(), second};
}

std::string path_of(const Reply& pairing) {
  return "/service/wallet/sync/" + pairing.text(u"syncid");
}

TEST(DeviceSync, PairsTwoDevicesAndTheFasterOneMerges) {
  struct Case {
    const char* what;
    std::string first_cpu, second_cpu;
    const char* first_role;
  };
  const Case cases[] = {
      {"second faster", "240000", "360000", "slave"},
      {"first faster", "360000", "240000", "master"},
      {"tie: the first to ask", "300000", "300000", "master"},
  };
  for (const Case& c : cases) {
    Devices d = two_devices("pair");
    auto [a, b] = pair(d, c.first_cpu, c.second_cpu);
    ASSERT_EQ(a.code(), u"OK") << c.what << ": " << a.body;
    ASSERT_EQ(b.code(), u"OK") << c.what << ": " << b.body;
    EXPECT_EQ(a.text(u"syncid"), b.text(u"syncid")) << c.what;
    EXPECT_EQ(a.text(u"role"), c.first_role) << c.what;
    EXPECT_EQ(b.text(u"role"), std::string(c.first_role) == "master" ? "slave" : "master")
        << c.what;
    for (const Reply* r : {&a, &b}) {
      EXPECT_EQ(r->text(u"remote"), "device") << c.what;
      EXPECT_EQ(r->text(u"pid_type"), "65") << c.what;
      EXPECT_EQ(r->text(u"pid_record"), "65") << c.what;
    }
    EXPECT_EQ(d.first.call("DELETE", path_of(a), json({{"reason", "done"}})).code(), u"OK");
  }
}

TEST(DeviceSync, NoPartnerTimesOut) {
  Devices d = two_devices("alone");
  EXPECT_EQ(ask_to_pair(d.first, "1000", "1").code(), u"Timeout");
  EXPECT_EQ(ask_to_pair(d.first, "1000", "0").code(), u"Timeout");
  // One session never pairs with itself, however often it asks.
  auto again = std::async(std::launch::async, [&] { return ask_to_pair(d.first, "1000", "1"); });
  EXPECT_EQ(ask_to_pair(d.first, "1000", "1").code(), u"Timeout");
  EXPECT_EQ(again.get().code(), u"Timeout");
  // Devices of different accounts never pair either.
  Devices other = two_devices("alone-other");
  auto waiting = std::async(std::launch::async, [&] { return ask_to_pair(other.first, "9", "1"); });
  EXPECT_EQ(ask_to_pair(d.second, "9", "1").code(), u"Timeout");
  EXPECT_EQ(waiting.get().code(), u"Timeout");
}

TEST(DeviceSync, RelayCarriesMessagesInOrderBothWays) {
  Devices d = two_devices("relay");
  auto [a, b] = pair(d, "1", "2");
  ASSERT_EQ(b.text(u"role"), "master");
  const std::string path = path_of(a);
  const TestClient& master = d.second;
  const TestClient& slave = d.first;

  // The slave answers every command with its number, as the wallet's slave loop would.
  constexpr int kRounds = 12;
  auto slave_loop = std::async(std::launch::async, [&] {
    for (int i = 0; i < kRounds; ++i) {
      Reply command = slave.call("DELETE", path + "/pipe", json({{"timeout", "30"}}));
      if (command.code() != u"OK") return "receive failed: " + command.body;
      JsonObject answer = json({{"answer_to", command.text(u"command")}});
      if (slave.call("POST", path + "/pipe", answer).code() != u"OK") return std::string("post");
    }
    return std::string();
  });
  for (int i = 0; i < kRounds; ++i) {
    const std::string name = "cmd" + std::to_string(i);
    ASSERT_EQ(master.call("POST", path + "/pipe", json({{"command", name}})).code(), u"OK");
    Reply answer = master.call("DELETE", path + "/pipe", json({{"timeout", "30"}}));
    ASSERT_EQ(answer.code(), u"OK") << answer.body;
    EXPECT_EQ(answer.text(u"answer_to"), name);
    EXPECT_TRUE(answer.json.has(u"res_mesg"));
  }
  EXPECT_EQ(slave_loop.get(), "");

  // Several waiting messages come out first in, first out; a message keeps its own fields.
  for (const char* m : {"one", "two", "three"})
    ASSERT_EQ(master.call("POST", path + "/pipe", json({{"n", m}, {"data", "QUJD"}})).code(),
              u"OK");
  for (const char* m : {"one", "two", "three"}) {
    Reply r = slave.call("DELETE", path + "/pipe", json({{"timeout", "5"}}));
    EXPECT_EQ(r.text(u"n"), m);
    EXPECT_EQ(r.text(u"data"), "QUJD");
  }
  // Nothing was sent back: the master's receive times out.
  EXPECT_EQ(master.call("DELETE", path + "/pipe", json({{"timeout", "1"}})).code(), u"Timeout");
  EXPECT_EQ(master.call("DELETE", path, json({{"reason", "done"}})).code(), u"OK");
}

TEST(DeviceSync, EndingReleasesTheOtherDevice) {
  for (const char* reason : {"cancel", "done"}) {
    Devices d = two_devices("end");
    auto [a, b] = pair(d, "5", "7");
    const std::string path = path_of(a);
    // The slave waits for a command; the master gives up.
    auto waiting = std::async(std::launch::async, [&] {
      return d.first.call("DELETE", path + "/pipe", json({{"timeout", "30"}}));
    });
    ASSERT_EQ(d.second.call("DELETE", path, json({{"reason", reason}})).code(), u"OK");
    Reply released = waiting.get();
    if (std::string(reason) == "cancel") {
      EXPECT_EQ(released.code(), u"OK") << released.body;
      EXPECT_EQ(released.text(u"rem_res_code"), "Canceled");
    } else {
      EXPECT_EQ(released.code(), u"SyncEnded") << released.body;
    }
    // Everything else on the ended sync is refused.
    EXPECT_EQ(d.first.call("POST", path + "/pipe", json({{"x", "1"}})).code(), u"SyncEnded");
    EXPECT_EQ(d.first.call("DELETE", path, json({{"reason", "done"}})).code(), u"SyncEnded");
  }
}

TEST(DeviceSync, RelayAndDirectBelongToTheirKindOfSync) {
  const SharedService& s = shared_service();
  Devices d = two_devices("kinds");
  auto [a, b] = pair(d, "5", "7");
  const std::string device_path = path_of(a);
  EXPECT_EQ(d.first.call("POST", device_path + "/direct", json({{"command", "stat"}})).code(),
            u"InvalidContext");
  Reply server = d.first.call("POST", "/service/wallet/sync", json({{"with_server", "true"}}));
  const std::string server_path = path_of(server);
  EXPECT_EQ(d.first.call("POST", server_path + "/pipe", json({{"x", "1"}})).code(),
            u"InvalidContext");
  EXPECT_EQ(d.first.call("DELETE", server_path + "/pipe", json({{"timeout", "0"}})).code(),
            u"InvalidContext");
  // A third session of the same account is not one of the pair: to it the sync does not exist,
  // and nothing it asks changes the sync.
  TestClient third = signed_in_client(s.url, s.ca, d.user);
  const std::pair<std::string, JsonObject> third_requests[] = {
      {"POST /pipe", json({{"x", "1"}})},
      {"DELETE /pipe", json({{"timeout", "0"}})},
      {"POST /direct", json({{"command", "stat"}})},
      {"POST /pid", json({{"type_start", "65"},
                          {"type_count", "5"},
                          {"record_start", "65"},
                          {"record_count", "0"}})},
      {"DELETE ", json({{"reason", "cancel"}})},
  };
  for (const auto& [request, body] : third_requests) {
    std::size_t space = request.find(' ');
    std::string what = request.substr(space + 1);
    EXPECT_EQ(third.call(request.substr(0, space), device_path + what, body).code(),
              u"SyncNotFound")
        << request;
  }
  // The master of a device sync reports the ids it gave out to the service.
  EXPECT_EQ(d.first
                .call("POST", device_path + "/pid",
                      json({{"type_start", "65"},
                            {"type_count", "2"},
                            {"record_start", "65"},
                            {"record_count", "0"}}))
                .text(u"pid_type"),
            "67");
}

}  // namespace
}  // namespace tovr::test
