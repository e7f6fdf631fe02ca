/*
 * Starts child programs for tests through posix_spawn and collects what they print. run_program
 * runs a command to its end while reading its standard output and error together; make_dev_cert
 * uses it to call the certificate script. ServiceProcess spawns the service with standard error
 * sent to a temporary file, reads its first output line for the URL and port, and later stops it
 * with SIGTERM, falling back to SIGKILL. running() and stop() share the reaped flag and the saved
 * status, so the child is waited for only once.
 */
#include "support/service_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "support/temp_dir.h"

// The POSIX array of this process's "NAME=value" entries; both spawns pass it on, so children
// inherit the test's environment.
extern char** environ;

namespace tovr::test {

namespace {

// An unset variable and an empty one both give fallback.
std::string env_or(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

// The returned pointers point into storage's strings, so storage must outlive the spawn call;
// program becomes argv[0], and a null pointer ends the list as posix_spawn requires.
std::vector<char*> argv_of(const std::string& program, const std::vector<std::string>& args,
                           std::vector<std::string>& storage) {
  storage.clear();
  storage.push_back(program);
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  return argv;
}

// Skips entries still at -1, so it also cleans up after a pipe2 call that failed partway.
void close_pipe(int fds[2]) {
  for (int i = 0; i < 2; ++i)
    if (fds[i] >= 0) ::close(fds[i]);
}

/// Reads what is available on fd into out; false at the end of the stream.
bool drain(int fd, std::string& out) {
  char buffer[4096];
  // True when bytes came or a signal interrupted the read, so the caller tries again; a zero read
  // (end of stream) or any other error gives false.
  ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n > 0) out.append(buffer, static_cast<std::size_t>(n));
  return n > 0 || (n < 0 && errno == EINTR);
}

// Only a normal exit gives a status; a process ended by a signal maps to -1, as CommandResult
// documents.
int exit_code_of(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

}  // namespace

// With TOVR_BIN_DIR unset this gives "build/bin/tovrin-service", relative to the working
// directory.
std::string service_binary() { return env_or("TOVR_BIN_DIR", "build/bin") + "/tovrin-service"; }

CommandResult run_program(const std::string& program, const std::vector<std::string>& args,
                          const std::string& input) {
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  // O_CLOEXEC keeps the parent's ends of the pipes out of the child; the dup2 actions give the
  // child descriptors 0, 1 and 2 without that flag.
  if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC)) {
    close_pipe(in);
    close_pipe(out);
    close_pipe(err);
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<std::string> storage;
  auto argv = argv_of(program, args, storage);
  // A session of its own: the program has no controlling terminal, so whatever it would ask on
  // one it must take from its input, whether or not the tests run from a terminal.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t pid = -1;
  // posix_spawnp searches PATH, so a bare name such as "bash" works.
  int rc = ::posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  // The child's ends are closed above whether or not the spawn worked; only then does reading
  // reach end of stream once the child exits.
  if (rc != 0) {
    ::close(in[1]);
    ::close(out[0]);
    ::close(err[0]);
    throw std::runtime_error("cannot start " + program + ": " + std::strerror(rc));
  }
  // Small inputs only (passwords): they fit the pipe, so writing before reading cannot block.
  ssize_t written = ::write(in[1], input.data(), input.size());
  (void)written;
  ::close(in[1]);
  CommandResult result;
  // Both outputs are read as they come, so a child filling one pipe cannot stall while the other
  // is waited on.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open = 2;
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
        if (!drain(fds[i].fd, i == 0 ? result.out : result.err)) {
          ::close(fds[i].fd);
          // poll ignores a negative descriptor, so a finished stream no longer wakes the loop.
          fds[i].fd = -1;
          --open;
        }
      }
    }
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exit_code = exit_code_of(status);
  return result;
}

// The script comes from TOVR_SOURCE_DIR, or the working directory when that is unset; a nonzero
// exit puts its standard error into the exception.
DevCert make_dev_cert(const std::string& dir) {
  std::string script = env_or("TOVR_SOURCE_DIR", ".") + "/tools/dev-cert.sh";
  CommandResult r = run_program("bash", {script, dir});
  if (r.exit_code != 0) throw std::runtime_error("dev-cert.sh failed: " + r.err);
  return DevCert{dir + "/ca.pem", dir + "/server.pem", dir + "/server.key"};
}

ServiceProcess::ServiceProcess(const std::vector<std::string>& args, std::chrono::seconds timeout,
                               const std::vector<std::string>& extra_env) {
  int out[2] = {-1, -1};
  if (::pipe2(out, O_CLOEXEC)) throw std::runtime_error("pipe failed");
  // Standard error goes to a file, so that a failing start can be explained without a reader.
  char name[] = "/tmp/tovrin-service-stderr-XXXXXX";
  // mkstemp replaces the XXXXXX in name in place, so stderr_path_ receives the created file's real
  // name.
  int err = ::mkstemp(name);
  if (err < 0) {
    close_pipe(out);
    throw std::runtime_error("mkstemp failed");
  }
  stderr_path_ = name;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err, 2);
  std::vector<std::string> storage;
  std::string program = service_binary();
  auto argv = argv_of(program, args, storage);
  // The extra entries come ahead of the inherited ones; env points into env_storage and environ,
  // which both stay alive until the spawn returns.
  std::vector<std::string> env_storage(extra_env);
  std::vector<char*> env;
  for (auto& e : env_storage) env.push_back(e.data());
  for (char** e = environ; *e; ++e) env.push_back(*e);
  env.push_back(nullptr);
  int rc = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err);
  if (rc != 0) {
    ::close(out[0]);
    throw std::runtime_error("cannot start " + program + ": " + std::strerror(rc));
  }

  std::string text;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  const std::string marker = "listening on ";
  bool open = true;
  // Reads until the first line is complete, the stream ends or the deadline passes; left is
  // measured again on each turn, so the waits add up to at most timeout.
  while (open && text.find('\n') == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd pfd{out[0], POLLIN, 0};
    int ready = ::poll(&pfd, 1, static_cast<int>(left.count()));
    if (ready > 0) open = drain(out[0], text);
  }
  ::close(out[0]);  // the service prints nothing else
  std::size_t at = text.find(marker);
  std::size_t end = text.find('\n');
  // The marker must open the output and a newline must follow. Otherwise the service is stopped
  // and its error file read and removed here, because a throwing constructor gets no destructor
  // call.
  if (at != 0 || end == std::string::npos) {
    stop(std::chrono::seconds(5));
    std::string errors;
    try {
      errors = read_file(stderr_path_);
    } catch (...) {
    }
    ::unlink(stderr_path_.c_str());
    throw std::runtime_error("tovrin-service did not start: " + text + errors);
  }
  url_ = text.substr(marker.size(), end - marker.size());
  port_ = std::atoi(url_.substr(url_.rfind(':') + 1).c_str());
}

// stop() returns at once when the child was already reaped, so an explicit earlier stop is not
// repeated.
ServiceProcess::~ServiceProcess() {
  stop();
  // What the service wrote to standard error is shown with the test's output.
  try {
    std::string errors = read_file(stderr_path_);
    if (!errors.empty()) std::fprintf(stderr, "[tovrin-service stderr]\n%s", errors.c_str());
  } catch (...) {
  }
  ::unlink(stderr_path_.c_str());
}

std::string ServiceProcess::error_output() const {
  try {
    return read_file(stderr_path_);
  } catch (...) {
    return {};
  }
}

bool ServiceProcess::running() {
  if (reaped_) return false;
  int status = 0;
  // A child can be waited for only once, so its status is kept in status_ and later calls answer
  // from reaped_.
  pid_t r = ::waitpid(pid_, &status, WNOHANG);
  if (r == pid_) {
    reaped_ = true;
    status_ = status;
    return false;
  }
  return true;
}

int ServiceProcess::stop(std::chrono::seconds timeout) {
  if (pid_ <= 0) return -1;
  if (!reaped_) {
    // A process descriptor becomes readable when the child exits.
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    ::kill(pid_, SIGTERM);
    // On each turn, poll on the process descriptor sleeps until the child exits or the time left
    // runs out, and running() then reaps it.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (running()) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      // Past the deadline the child gets SIGKILL and a blocking wait, and the result is -1
      // whatever status it left.
      if (left.count() <= 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status_, 0);
        reaped_ = true;
        if (pidfd >= 0) ::close(pidfd);
        return -1;
      }
      if (pidfd >= 0) {
        pollfd pfd{pidfd, POLLIN, 0};
        ::poll(&pfd, 1, static_cast<int>(left.count()));
      } else {
        // Without a process descriptor, the loop checks again every 10 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));  // kernel without pidfd
      }
    }
    if (pidfd >= 0) ::close(pidfd);
  }
  return exit_code_of(status_);
}

// Members are built in declaration order (dir, cert, process): the certificate goes into dir's
// "tls" folder before the service is started with it, and port 0 lets the system pick a free port.
TlsService::TlsService()
    : cert(make_dev_cert(dir.file("tls"))),
      process({"--listen", "127.0.0.1:0", "--data-dir", dir.file("data"), "--cert", cert.cert,
               "--key", cert.key}) {}

}  // namespace tovr::test
