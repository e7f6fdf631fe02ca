// tovrin-service-load: a bounded load on a running tovrin-service, as many wallets would make it.
// Each client thread signs up once, then per round logs in (a new session), takes a token, asks
// for the copy's status, uploads a small copy through a server sync and downloads it again.
// Prints the number of requests, requests per second and latency percentiles.
//
//   tovrin-service-load --url https://127.0.0.1:PORT [--ca FILE] [--clients N] [--rounds N]
//                       [--copy-bytes N] [--client-secret S]
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/base64.h"
#include "core/json.h"
#include "core/text.h"
#include "protocol/defaults.h"
#include "server/load_wallet.h"

namespace {

using tovr::server::load::LoadWallet;
using tovr::service::JsonObject;
using Clock = std::chrono::steady_clock;

// Filled from the command line; main rejects clients outside 1-256, rounds outside 1-100 and
// copy_bytes outside 1-1048576. The client secret is held as system UTF-8 and converted back when
// each LoadWallet is built.
struct Options {
  std::string url;
  std::string ca;
  int clients = 16;
  int rounds = 5;
  std::size_t copy_bytes = 40000;
  std::string client_secret = tovr::to_system_utf8(tovr::protocol::defaults::kClientSecret);
};

/// One wallet: one reused connection (keep-alive), its latencies and failures.
class Wallet {
 public:
  // Keeps a reference to options, so the Options must outlive the Wallet. Each Wallet owns its own
  // LoadWallet, so no curl handle is shared between threads.
  Wallet(const Options& options, int index)
      : options_(options),
        index_(index),
        wallet_(options.url, options.ca, tovr::from_system_utf8(options.client_secret)) {}

  // One entry per request made, including the failing one that ends run(); by_kind holds the same
  // latencies in the same order, each with its kind label.
  std::vector<double> latencies_ms;
  std::vector<std::pair<std::string, double>> by_kind;  // request kind, latency
  // Counts answers whose res_code is not OK; first_failure keeps only the first one's code and
  // message.
  int failures = 0;
  std::string first_failure;

  void run() {
    // Index plus the current second keeps accounts distinct across threads and across runs, e.g.
    // "load-3-<seconds>@example.com".
    const std::u16string user =
        u"load-" + tovr::to_decimal(static_cast<std::uint32_t>(index_)) + u"-" +
        tovr::to_decimal(static_cast<std::uint32_t>(std::time(nullptr))) + u"@example.com";
    const std::u16string password = u"load-password";
    double ms = 0;
    // The sign-up latency is recorded even when it fails; a failed sign-up ends this thread with
    // no further requests.
    bool signed_up = ok(wallet_.sign_up(user, password, &ms));
    record("POST /service/wallet/signup", ms);
    if (!signed_up) return;

    // Byte i is (i * 31 + index) cut to a char, so each client uploads a different copy; with
    // index 2 the copy starts 2, 33, 64.
    std::string copy(options_.copy_bytes, '\0');
    for (std::size_t i = 0; i < copy.size(); ++i) copy[i] = static_cast<char>(i * 31 + index_);
    // Any failure ends run() and skips the rest of the rounds; each round begins with a fresh
    // log-in and token.
    for (int round = 0; round < options_.rounds; ++round) {
      bool logged_in = ok(wallet_.log_in(user, password, &ms));
      record("POST /auth/client_login", ms);
      if (!logged_in) return;
      bool granted = ok(wallet_.take_token(&ms));
      record("POST /auth/token", ms);
      if (!granted) return;
      if (!ok(call("GET", "/service/wallet/database/status", {}))) return;
      // Uploads the copy, then downloads the stored one; the download runs only after the upload
      // succeeded.
      if (!sync(&copy) || !sync(nullptr)) return;
    }
  }

 private:
  // The post-increment means only the first failure fills first_failure.
  bool ok(const JsonObject& answer) {
    if (answer.get_text(u"res_code") == u"OK") return true;
    if (failures++ == 0)
      first_failure =
          tovr::to_system_utf8(answer.get_text(u"res_code") + u" " + answer.get_text(u"res_mesg"));
    return false;
  }

  void record(const std::string& kind, double ms) {
    latencies_ms.push_back(ms);
    by_kind.emplace_back(kind, ms);
  }

  /// A server sync that uploads `copy`, or downloads the stored copy when it is null.
  bool sync(const std::string* copy) {
    // The order is: open a server sync, stat, then put or get, end, DELETE. A failure at any step
    // returns before the DELETE.
    JsonObject start = call("POST", "/service/wallet/sync", {{u"with_server", u"true"}});
    if (!ok(start)) return false;
    const std::string path = "/service/wallet/sync/" + tovr::to_utf8(start.get_text(u"syncid"));
    if (!ok(call("POST", path + "/direct", {{u"command", u"stat"}}))) return false;
    if (copy) {
      // Pieces hold 24576 raw bytes. A 40000-byte copy makes two puts: 24576 bytes with next true
      // and size 15424 (the bytes after the first piece), then 15424 bytes with next false.
      constexpr std::size_t kChunk = 24576;
      for (std::size_t at = 0; at < copy->size(); at += kChunk) {
        std::string piece = copy->substr(at, kChunk);
        JsonObject put{{u"command", u"put"}};
        put.set_text(u"data", tovr::service::base64_encode(piece));
        put.set_bool(u"next", at + kChunk < copy->size());
        if (at == 0) put.set_int(u"size", static_cast<std::int32_t>(copy->size() - piece.size()));
        if (!ok(call("POST", path + "/direct", put))) return false;
      }
    } else {
      // Gets until an answer has next false; the downloaded data is neither kept nor compared with
      // the upload.
      for (bool more = true; more;) {
        JsonObject get = call("POST", path + "/direct", {{u"command", u"get"}});
        if (!ok(get)) return false;
        more = get.get_bool(u"next");
      }
    }
    if (!ok(call("POST", path + "/direct", {{u"command", u"end"}}))) return false;
    return ok(call("DELETE", path, {{u"reason", u"done"}}));
  }

  JsonObject call(const std::string& method, const std::string& path, const JsonObject& params) {
    double ms = 0;
    JsonObject answer = wallet_.call(method, path, params, &ms);
    // The kind ends just after "/sync/", so sync ids do not split the statistics; a path ending in
    // "/direct" is labelled by its command instead, e.g. "direct put".
    std::string kind =
        method + " " +
        path.substr(
            0, path.find("/sync/") == std::string::npos ? path.size() : path.find("/sync/") + 6);
    if (path.size() > 6 && path.compare(path.size() - 7, 7, "/direct") == 0)
      kind = "direct " + tovr::to_utf8(params.get_text(u"command"));
    record(kind, ms);
    return answer;
  }

  const Options& options_;
  int index_;
  LoadWallet wallet_;
};

int usage() {
  std::fprintf(stderr,
               "usage: tovrin-service-load --url URL [--ca FILE] [--clients 1-256] "
               "[--rounds 1-100] [--copy-bytes 1-1048576] [--client-secret S]\n");
  return 2;
}

}  // namespace

// Arguments are read in pairs, so an unpaired trailing argument is ignored. A number that atoi
// cannot read becomes 0 and fails the range check.
int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string name = argv[i], value = argv[i + 1];
    if (name == "--url")
      options.url = value;
    else if (name == "--ca")
      options.ca = value;
    else if (name == "--clients")
      options.clients = std::atoi(value.c_str());
    else if (name == "--rounds")
      options.rounds = std::atoi(value.c_str());
    else if (name == "--copy-bytes")
      options.copy_bytes = std::strtoul(value.c_str(), nullptr, 10);
    else if (name == "--client-secret")
      options.client_secret = value;
    else
      return usage();
  }
  // Bounded on purpose: this is a check on one machine, not a stress tool.
  if (options.url.empty() || options.clients < 1 || options.clients > 256 || options.rounds < 1 ||
      options.rounds > 100 || options.copy_bytes < 1 || options.copy_bytes > (1u << 20))
    return usage();

  // Must come before the Wallets are built, because each one creates its curl handle in its
  // constructor.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  std::vector<std::unique_ptr<Wallet>> wallets;
  for (int i = 0; i < options.clients; ++i) wallets.push_back(std::make_unique<Wallet>(options, i));
  auto started = Clock::now();
  std::vector<std::thread> threads;
  // Each lambda holds a reference to an element of wallets, which does not change while the
  // threads run.
  for (auto& w : wallets) threads.emplace_back([&w] { w->run(); });
  for (auto& t : threads) t.join();
  double seconds = std::chrono::duration<double>(Clock::now() - started).count();

  std::vector<double> all, without_passwords;
  int failures = 0;
  std::string first_failure;
  for (auto& w : wallets) {
    all.insert(all.end(), w->latencies_ms.begin(), w->latencies_ms.end());
    for (auto& [kind, ms] : w->by_kind)
      if (kind.find("client_login") == std::string::npos &&
          kind.find("signup") == std::string::npos)
        without_passwords.push_back(ms);
    failures += w->failures;
    // Takes the first failure of the lowest-numbered client that had one, not the earliest one in
    // time.
    if (first_failure.empty()) first_failure = w->first_failure;
  }
  // Sorts in place and picks the nearest rank: with 101 values, p 0.99 gives index 0.99 * 100 +
  // 0.5 = 99.5, cut to 99.
  auto percentile = [](std::vector<double>& values, double p) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    std::size_t index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
  };
  const double all_p50 = percentile(all, 0.50), all_p90 = percentile(all, 0.90),
               all_p99 = percentile(all, 0.99);
  const double rest_p50 = percentile(without_passwords, 0.50),
               rest_p99 = percentile(without_passwords, 0.99);
  std::printf("clients %d, rounds %d, copy %zu bytes\n", options.clients, options.rounds,
              options.copy_bytes);
  std::printf("requests %zu in %.2f s: %.1f requests/s\n", all.size(), seconds,
              static_cast<double>(all.size()) / seconds);
  // all.back() is the maximum only because percentile() has already sorted all.
  std::printf("latency ms: p50 %.1f, p90 %.1f, p99 %.1f, max %.1f\n", all_p50, all_p90, all_p99,
              all.empty() ? 0.0 : all.back());
  // Log-ins and sign-ups spend their time on the password hash, by design.
  std::printf("latency ms without log-ins and sign-ups: p50 %.1f, p99 %.1f, max %.1f\n", rest_p50,
              rest_p99, without_passwords.empty() ? 0.0 : without_passwords.back());
  // The slowest kinds of request, by their own p99.
  std::map<std::string, std::vector<double>> kinds;
  // Groups latencies by kind; std::map prints the kinds ordered by name, each with its own p50 and
  // p99.
  for (auto& w : wallets)
    for (auto& [kind, ms] : w->by_kind) kinds[kind].push_back(ms);
  for (auto& [kind, values] : kinds) {
    std::sort(values.begin(), values.end());
    // values is never empty, since each map entry is created by a push_back.
    double p99 = values[std::min(values.size() - 1,
                                 static_cast<std::size_t>(0.99 * double(values.size() - 1) + 0.5))];
    std::printf("  %-34s %5zu requests, p50 %7.1f ms, p99 %7.1f ms\n", kind.c_str(), values.size(),
                values[values.size() / 2], p99);
  }
  std::printf("failed requests: %d%s%s\n", failures, failures ? " (first: " : "",
              failures ? (first_failure + ")").c_str() : "");
  curl_global_cleanup();
  // Exits with 1 if any request failed and 0 otherwise; usage errors have already returned 2.
  return failures == 0 ? 0 : 1;
}
