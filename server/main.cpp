// tovrin-service: the account service of Tovrin Wallet, or one of its operator commands.
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "core/errors.h"
#include "server/admin.h"
#include "server/http_frontend.h"
#include "server/service.h"
#include "server/settings.h"
#include "server/sqlite_store.h"

namespace {

void print_usage() {
  std::printf(
      "usage: tovrin-service [--listen ADDR:PORT] [--data-dir DIR] [--cert FILE --key FILE]\n"
      "                      [--plain-http] [--client-id ID] [--client-secret S] [--app-key K]\n"
      "                      [--update-dir DIR] [--config FILE] [more settings below]\n"
      "Prints 'listening on URL' once it accepts requests; ends on SIGTERM or SIGINT.\n\n"
      "settings (also as 'name = value' lines of the --config file):\n%s\n%s",
      tovr::server::settings_help().c_str(), tovr::server::admin_usage().c_str());
}

/// Makes room for the connections the settings allow: raises the soft limit of open files as far
/// as they need and the hard limit lets it. Below that, fewer connections are kept open, so that
/// one beyond the bound is still answered "ServerBusy" instead of waiting, never accepted, while
/// the service is out of descriptors.
void fit_open_files(tovr::server::Settings& settings) {
  // Descriptors besides the counted connections: those being refused, the store, spooled uploads,
  // update files, the listener and the event loop's own.
  constexpr rlim_t kOtherFiles = 256;
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
  const rlim_t wanted = static_cast<rlim_t>(settings.max_connections) + kOtherFiles;
  if (limit.rlim_cur >= wanted) return;
  rlimit raised = limit;
  raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
  if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  if (limit.rlim_cur >= wanted) return;
  const int fits =
      static_cast<int>(std::max<rlim_t>(limit.rlim_cur, kOtherFiles + 8) - kOtherFiles);
  std::fprintf(stderr,
               "tovrin-service: %llu open files allowed (ulimit -n): at most %d connections "
               "instead of %d\n",
               static_cast<unsigned long long>(limit.rlim_cur), fits, settings.max_connections);
  settings.max_connections = fits;
}

int serve(const std::vector<std::string>& args) {
  using namespace tovr::server;
  // Signals are taken by one thread with sigwait; every other thread inherits the blocked mask,
  // so this comes before any thread starts.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  // A peer that closes its TLS connection early must not end the process.
  signal(SIGPIPE, SIG_IGN);

  Settings settings;
  try {
    std::vector<std::string> positional = parse_command_line(settings, args);
    if (!positional.empty()) throw SettingsError("unexpected argument '" + positional[0] + "'");
    validate_for_serving(settings);
    fit_open_files(settings);
  } catch (const SettingsError& e) {
    std::fprintf(stderr, "tovrin-service: %s (see --help)\n", e.what());
    return 2;
  }

  try {
    SqliteStore store(settings.data_dir);
    Service service(settings, store);
    HttpFrontend frontend(service, settings);
    std::string url = frontend.bind();

    std::atomic<bool> signaled{false};
    std::thread watcher([&] {
      int signal_number = 0;
      sigwait(&stop_signals, &signal_number);
      signaled = true;
      service.shutdown();  // wake the waiting requests first, or stop() waits for them
      frontend.stop();
    });
    if (settings.plain_http && !is_loopback_host(parse_listen(settings.listen).host))
      std::fprintf(stderr,
                   "tovrin-service: plain HTTP on a public address: passwords travel "
                   "unencrypted unless a TLS proxy is in front\n");
    std::printf("listening on %s\n", url.c_str());
    std::fflush(stdout);
    bool served = frontend.run();
    if (!signaled) pthread_kill(watcher.native_handle(), SIGTERM);
    watcher.join();
    if (!served && !signaled) {
      std::fprintf(stderr, "tovrin-service: the listener failed\n");
      return 1;
    }
    return 0;
  } catch (const SettingsError& e) {
    std::fprintf(stderr, "tovrin-service: %s\n", e.what());
  } catch (const tovr::Exception& e) {
    std::fprintf(stderr, "tovrin-service: %s\n", e.full_text_utf8().c_str());
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && tovr::server::is_admin_command(args[0]))
    return tovr::server::run_admin_command(args[0], {args.begin() + 1, args.end()});
  for (const std::string& a : args)
    if (a == "--help" || a == "-h") {
      print_usage();
      return 0;
    }
  return serve(args);
}
