/*
 * Runs one HTTPS service process for the whole test program and hands out its details. Running
 * makes a development CA, creates an update signing key with the service binary's keygen command,
 * publishes a generated 70000-byte installer, and then starts the service on a port the system
 * picks. shared_service builds Running on its first call, and a global gtest environment deletes
 * it in TearDown, which stops the process. unique_user and new_account_client give each test its
 * own account on that service.
 */
#include "server/shared_service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>

#include "core/text.h"
#include "support/service_process.h"
#include "support/temp_dir.h"

namespace tovr::test {

namespace {

struct Running {
  TempDir dir;
  SharedService info;
  std::unique_ptr<ServiceProcess> process;

  Running() {
    DevCert cert = make_dev_cert(dir.file("tls"));
    info.ca = cert.ca;
    info.data_dir = dir.file("data");
    std::string updates = dir.file("updates");
    std::string key = dir.file("signing.key");
    CommandResult keygen = run_program(service_binary(), {"keygen", key});
    if (keygen.exit_code != 0) throw std::runtime_error("keygen failed: " + keygen.err);
    // keygen prints the public key on its first line, so everything from the first newline on is
    // dropped.
    info.public_key = keygen.out.substr(0, keygen.out.find('\n'));
    info.installer_name = "TovrinWallet-1.2.3.run";
    // The bytes are computed rather than random, so every run publishes the same installer.
    for (int i = 0; i < 70000; ++i) info.installer.push_back(static_cast<char>((i * 7919) >> 3));
    write_file(dir.file(info.installer_name), info.installer);
    CommandResult publish =
        run_program(service_binary(), {"publish", "--update-dir", updates, "--signing-key", key,
                                       "--version", "1.2.3", dir.file(info.installer_name)});
    if (publish.exit_code != 0) throw std::runtime_error("publish failed: " + publish.err);
    // Failed log-ins of many tests come from one address: its limit is lifted here and tested
    // on a service of its own.
    process = std::make_unique<ServiceProcess>(
        std::vector<std::string>{"--listen", "127.0.0.1:0", "--data-dir", info.data_dir, "--cert",
                                 cert.cert, "--key", cert.key, "--update-dir", updates,
                                 "--login-failures-address", "1000000", "--max-copy", "1048576"});
    info.url = process->url();
  }
};

// Null until the first shared_service call; freed by StopAtEnd.
Running* running = nullptr;

class StopAtEnd : public ::testing::Environment {
 public:
  void TearDown() override {
    delete running;
    running = nullptr;
  }
};
[[maybe_unused]] ::testing::Environment* const stop_at_end =
    ::testing::AddGlobalTestEnvironment(new StopAtEnd);

}  // namespace

const SharedService& shared_service() {
  if (!running) running = new Running();
  return running->info;
}

std::string unique_user(const std::string& prefix) {
  static std::atomic<int> next{0};
  return prefix + "-" + std::to_string(++next) + "@example.com";
}

TestClient new_account_client(const std::string& prefix, Login* login) {
  const SharedService& s = shared_service();
  return signed_in_client(s.url, s.ca, unique_user(prefix), login);
}

service::JsonObject json(std::initializer_list<std::pair<const char*, std::string>> fields) {
  service::JsonObject o;
  // Each key is widened and each value converted from system UTF-8 before it is stored as text.
  for (const auto& [key, value] : fields) o.set_text(widen(key), from_system_utf8(value));
  return o;
}

}  // namespace tovr::test
