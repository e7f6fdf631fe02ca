/*
 * Runs a program as a child process and connects its stdin, stdout and stderr to pipes. The caller
 * gets back everything the child printed and its exit code. The input is fed in while both outputs
 * are drained in one poll loop, so a child that fills one pipe cannot stall the parent. Each Pipe
 * closes whichever of its ends is still open when it goes out of scope.
 */
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <stdexcept>

extern char** environ;

namespace tovr::test {

namespace {

// Both ends are O_CLOEXEC. dup2 clears that flag only on the child's standard descriptors, so the
// child keeps no other ends.
struct Pipe {
  int read = -1, write = -1;
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    read = fds[0];
    write = fds[1];
  }
  ~Pipe() {
    close_read();
    close_write();
  }
  void close_read() {
    if (read >= 0) ::close(read);
    read = -1;
  }
  void close_write() {
    if (write >= 0) ::close(write);
    write = -1;
  }
};

}  // namespace

ProcessResult run_process(const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& input) {
  Pipe in, out, err;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in.read, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out.write, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err.write, STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // The child starts its own session, so it has no controlling terminal.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  pid_t pid;
  const int spawned =
      ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) throw std::runtime_error("cannot start " + program);
  // The parent drops the child's ends. Once the child exits, reads on out and err then return 0
  // instead of blocking.
  in.close_read();
  out.close_write();
  err.close_write();

  // A child that stops reading must not make the writes kill this process.
  std::signal(SIGPIPE, SIG_IGN);
  ProcessResult result;
  std::size_t written = 0;
  // With no input, stdin closes at once and the child reads end of file.
  if (input.empty()) in.close_write();
  while (out.read >= 0 || err.read >= 0) {
    // poll skips negative descriptors, so ends that are already closed drop out of the loop on
    // their own.
    pollfd fds[3] = {{out.read, POLLIN, 0}, {err.read, POLLIN, 0}, {in.write, POLLOUT, 0}};
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[2].revents) {
      const ssize_t n = ::write(in.write, input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      // A failed write, or all input sent, closes stdin so the child sees end of file.
      if (n < 0 || written == input.size()) in.close_write();
    }
    for (int i = 0; i < 2; ++i) {
      if (!fds[i].revents) continue;
      Pipe& pipe = i == 0 ? out : err;
      char buffer[4096];
      const ssize_t n = ::read(pipe.read, buffer, sizeof buffer);
      // Reading 0 bytes means end of file, and a read error other than EINTR also closes that
      // pipe. Either one removes the pipe from the loop.
      if (n > 0)
        (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
      else if (n == 0 || errno != EINTR)
        pipe.close_read();
    }
  }
  in.close_write();
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child killed by a signal reports 128 plus the signal number, for example 137 for SIGKILL
  // (9).
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace tovr::test
