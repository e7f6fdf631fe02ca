// tovrin-service: the account service of Tovrin Wallet, or one of its operator commands.
#include <pthread.h>
#include <signal.h>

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
