#pragma once
// Runs the real tovrin-service for a test: starts it on a free loopback port, waits for its
// "listening on URL" line, and stops it with SIGTERM. Also runs its operator commands, and makes
// a development CA with a server certificate for TLS tests.
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace tovr::test {

/// build/bin/tovrin-service (from TOVR_BIN_DIR, which CTest sets).
std::string service_binary();

/// Output and exit status of a finished command.
struct CommandResult {
  int exit_code = -1;  // -1: killed by a signal
  std::string out;
  std::string err;
};

/// Runs a program to its end with `input` on standard input, in a session of its own (it has no
/// controlling terminal). Throws std::runtime_error when it cannot be started.
CommandResult run_program(const std::string& program, const std::vector<std::string>& args,
                          const std::string& input = {});

/// tools/dev-cert.sh DIR: DIR/ca.pem (the CA to trust), DIR/server.pem and DIR/server.key
/// (for localhost and 127.0.0.1). Throws std::runtime_error on failure.
struct DevCert {
  std::string ca, cert, key;
};
DevCert make_dev_cert(const std::string& dir);

class ServiceProcess {
 public:
  /// Starts tovrin-service with `args` (add "--listen", "127.0.0.1:0" and a data folder) and
  /// waits up to `timeout` for its "listening on" line. Throws std::runtime_error (with what the
  /// service wrote to standard error) when it exits or stays silent.
  /// `extra_env` ("NAME=value") is added to the environment of the service only.
  explicit ServiceProcess(const std::vector<std::string>& args,
                          std::chrono::seconds timeout = std::chrono::seconds(30),
                          const std::vector<std::string>& extra_env = {});
  /// Stops the service if it still runs (SIGTERM, then SIGKILL after 10 s).
  ~ServiceProcess();
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;

  /// "https://127.0.0.1:PORT" as printed by the service.
  const std::string& url() const { return url_; }
  int port() const { return port_; }
  pid_t pid() const { return pid_; }

  /// Sends SIGTERM and waits; returns the exit code (-1 when a signal ended it, or when it had to
  /// be killed after `timeout`).
  int stop(std::chrono::seconds timeout = std::chrono::seconds(10));
  /// True while the process has not exited.
  bool running();
  /// What the service wrote to standard error so far.
  std::string error_output() const;

 private:
  pid_t pid_ = -1;
  int status_ = 0;
  bool reaped_ = false;
  std::string url_;
  int port_ = 0;
  std::string stderr_path_;
};

/// tovrin-service over TLS on a free loopback port, with a folder of its own (its data in
/// dir/data) and a development certificate (trust cert.ca). Stopped when destroyed.
struct TlsService {
  TlsService();

  TempDir dir;
  DevCert cert;
  ServiceProcess process;
};

}  // namespace tovr::test
