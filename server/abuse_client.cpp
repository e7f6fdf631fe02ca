// tovrin-service-abuse: measures how a running tovrin-service holds up against abusive clients,
// for tools/abuse-service.sh. Loopback only, and bounded in time and size.
//
//   tovrin-service-abuse hostile --url URL [--ca FILE] --pid PID [--connections N] [--limit S]
//     N connections each of three kinds: one sending a header line without end, one sending
//     10 000 headers, one sending nothing. Reports how soon the service cut each kind off and how
//     much its resident memory grew meanwhile.
//   tovrin-service-abuse waiters --url URL [--ca FILE] --pid PID [--count N] [--wait S]
//     Pairs devices of N/8 accounts, then keeps N relay receives waiting at once for S seconds.
//     Reports the service's memory and threads before and while they wait, and how they ended.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netdb.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"
#include "core/text.h"
#include "protocol/defaults.h"
#include "server/load_wallet.h"

namespace {

using tovr::server::load::LoadWallet;
using tovr::service::JsonObject;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Command-line settings, holding these defaults when a flag is absent. main checks every range
// before a run: connections per hostile kind, limit in seconds per hostile connection, count of
// relay waiters, and wait in seconds for each receive.
struct Options {
  std::string mode, url, ca;
  int pid = 0;
  int connections = 50;
  int limit = 60;
  int count = 2000;
  int wait = 20;
};

// Seconds since start as a fraction, so 1500 ms gives 1.5.
double since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

/// The service's resident memory (KiB) and threads, from /proc.
struct Usage {
  long rss_kib = 0;
  long threads = 0;
};
// Reads /proc/PID/status one word at a time and takes the number after "VmRSS:" (in KiB) and after
// "Threads:". The unit word that follows is just read as another key. If the process is gone or
// the file can't be read, the loop never runs and both figures stay 0.
Usage usage_of(int pid) {
  Usage u;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") status >> u.rss_kib;
    if (key == "Threads:") status >> u.threads;
  }
  return u;
}

/// Samples the service every 100 ms and keeps the highest figures.
class Sampler {
 public:
  // thread_ is the last member declared, so it starts only after pid_, stop_, mutex_ and highest_
  // are built; run() uses all of them at once.
  explicit Sampler(int pid) : pid_(pid), thread_([this] { run(); }) {}
  // The thread may still sleep up to 100 ms before it sees stop_, so destruction can take that
  // long.
  ~Sampler() {
    stop_ = true;
    thread_.join();
  }
  // Returns a copy taken under the lock, so both figures come from one consistent state.
  Usage highest() {
    std::lock_guard lock(mutex_);
    return highest_;
  }

 private:
  void run() {
    // Each field keeps its own maximum, so the highest memory and the highest thread count may
    // come from different samples.
    while (!stop_) {
      Usage u = usage_of(pid_);
      {
        std::lock_guard lock(mutex_);
        highest_.rss_kib = std::max(highest_.rss_kib, u.rss_kib);
        highest_.threads = std::max(highest_.threads, u.threads);
      }
      std::this_thread::sleep_for(100ms);
    }
  }
  int pid_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  Usage highest_;
  std::thread thread_;
};

/// A raw connection to the service (TLS for an https URL) that a test client drives by hand.
class RawClient {
 public:
  RawClient(const std::string& url, SSL_CTX* tls) {
    std::string rest = url.substr(url.find("://") + 3);
    std::string host = rest.substr(0, rest.rfind(':'));
    std::string port = rest.substr(rest.rfind(':') + 1);
    addrinfo hints{}, *found = nullptr;
    hints.ai_socktype = SOCK_STREAM;
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return;
    fd_ = ::socket(found->ai_family, SOCK_STREAM, 0);
    bool connected = ::connect(fd_, found->ai_addr, found->ai_addrlen) == 0;
    freeaddrinfo(found);
    if (!connected) return;
    // With a TLS context the handshake runs blocking here; verification follows what main set on
    // the context. The host name is sent for SNI.
    if (tls) {
      ssl_ = SSL_new(tls);
      SSL_set_fd(ssl_, fd_);
      SSL_set_tlsext_host_name(ssl_, host.c_str());
      if (SSL_connect(ssl_) != 1) return;
    }
    open_ = true;
  }
  // The SSL object is freed first; SSL_set_fd does not hand the socket over, so it is closed here
  // separately.
  ~RawClient() {
    if (ssl_) SSL_free(ssl_);
    if (fd_ >= 0) ::close(fd_);
  }
  bool open() const { return open_; }
  /// False once the service has closed the connection.
  bool send(const std::string& bytes) {
    // Pending input is drained first, so a connection the service already closed is seen before
    // writing into it. A short write counts only the bytes actually written, and the rest is not
    // retried.
    if (!still_open()) return false;
    int n = ssl_ ? SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()))
                 : static_cast<int>(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL));
    if (n <= 0)
      open_ = false;
    else
      sent_ += static_cast<std::size_t>(n);
    return open_;
  }
  /// Reads what the service sent so far, without waiting; false once it closed the connection.
  bool still_open() {
    // Keeps reading until nothing more is ready. A return of zero or an error other than "would
    // block" means the service closed the connection.
    while (open_) {
      char buffer[4096];
      int n;
      if (ssl_) {
        // Non-blocking for the read only: what is readable may be TLS records without data.
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
        // WANT_READ or WANT_WRITE only means no application data is ready now; it does not end the
        // connection.
        n = SSL_read(ssl_, buffer, sizeof buffer);
        int error = n > 0 ? SSL_ERROR_NONE : SSL_get_error(ssl_, n);
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) break;
      } else {
        n = static_cast<int>(::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT));
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      }
      if (n <= 0)
        open_ = false;
      else
        received_ += static_cast<std::size_t>(n);
    }
    return open_;
  }
  std::size_t sent() const { return sent_; }
  std::size_t received() const { return received_; }

 private:
  int fd_ = -1;
  SSL* ssl_ = nullptr;
  bool open_ = false;
  std::size_t sent_ = 0, received_ = 0;
};

// Result of one hostile connection. cut_off means the service closed it within the limit, seconds
// is when the drive loop ended, and answered means the service sent any bytes at all before
// closing.
struct Outcome {
  bool connected = false;
  bool cut_off = false;
  double seconds = 0;
  std::size_t sent = 0;
  bool answered = false;
};

// kind 0 opens a header value and then adds 1 KiB of 'a' every 20 ms without ever ending the line.
// kind 1 sends 100 header lines per pass until 10 000 (about 100 passes, at least 2 s) and never
// the blank line that ends them. kind 2 sends nothing. For example, kind 0 left open for 10 s
// sends about 500 KiB.
Outcome hostile(const Options& o, SSL_CTX* tls, int kind) {
  Outcome out;
  RawClient c(o.url, tls);
  auto start = Clock::now();
  out.connected = c.open();
  int headers = 0;
  if (kind == 0) c.send("GET /time/utc_now HTTP/1.1\r\nHost: x\r\nX-Endless: ");
  if (kind == 1) c.send("GET /time/utc_now HTTP/1.1\r\nHost: x\r\n");
  while (c.open() && since(start) < o.limit) {
    if (kind == 0) c.send(std::string(1024, 'a'));
    for (int i = 0; kind == 1 && i < 100 && headers < 10'000; ++i)
      c.send("X-H" + std::to_string(headers++) + ": v\r\n");
    c.still_open();
    std::this_thread::sleep_for(20ms);
  }
  // A connection that never opened counts as neither cut off nor surviving, and one still open at
  // the limit is not cut off.
  out.cut_off = out.connected && !c.open();
  out.seconds = since(start);
  out.sent = c.sent();
  out.answered = c.received() > 0;
  return out;
}

// The baseline memory is read before the sampler starts. Every connection of all three kinds runs
// at once, each on its own thread, so 50 connections means 150 threads and sockets. The run passes
// only if every connection of every kind was cut off; one that failed to connect also fails it.
int run_hostile(const Options& o, SSL_CTX* tls) {
  Usage before = usage_of(o.pid);
  Sampler sampler(o.pid);
  const char* names[] = {"endless header line", "10 000 headers", "silent"};
  std::vector<std::vector<Outcome>> outcomes(3, std::vector<Outcome>(o.connections));
  std::vector<std::thread> threads;
  for (int kind = 0; kind < 3; ++kind)
    for (int i = 0; i < o.connections; ++i)
      threads.emplace_back([&, kind, i] { outcomes[kind][i] = hostile(o, tls, kind); });
  for (auto& t : threads) t.join();
  Usage highest = sampler.highest();
  bool all_cut = true;
  for (int kind = 0; kind < 3; ++kind) {
    int connected = 0, cut = 0, answered = 0;
    double slowest = 0;
    std::size_t most_sent = 0;
    for (const Outcome& r : outcomes[kind]) {
      connected += r.connected;
      cut += r.cut_off;
      answered += r.answered;
      // Only cut-off connections count toward the slowest time, so it prints 0 when none was cut
      // off.
      if (r.cut_off) slowest = std::max(slowest, r.seconds);
      most_sent = std::max(most_sent, r.sent);
    }
    all_cut = all_cut && cut == o.connections;
    std::printf(
        "%-20s %d connected, %d cut off (%d with an answer), the last after %.1f s, "
        "at most %zu bytes sent\n",
        names[kind], connected, cut, answered, slowest, most_sent);
  }
  // KiB are divided by 1024, so 51200 KiB prints as 50.0 MB.
  std::printf(
      "service memory: %.1f MB before, %.1f MB at most (+%.1f MB); threads %ld, at most "
      "%ld\n",
      before.rss_kib / 1024.0, highest.rss_kib / 1024.0,
      (highest.rss_kib - before.rss_kib) / 1024.0, before.threads, highest.threads);
  return all_cut ? 0 : 1;
}

/// One device sync of an account, paired from two sessions.
struct Pair {
  // The pipe path of one sync, relative to the service URL, and the Authorization header of each
  // side: index 0 is the session that waited, index 1 is the one that joined.
  std::string path;
  std::string authorization[2];
};

/// Signs up an account, logs in a second session and pairs the two `syncs` times.
std::vector<Pair> pairs_of_account(const Options& o, int index) {
  // The name holds the index and the current second, so a rerun signs up fresh accounts. Any
  // failed step returns the pairs made so far, which may be none.
  const std::u16string secret(tovr::protocol::defaults::kClientSecret);
  const std::u16string user =
      u"waiter-" + tovr::to_decimal(static_cast<std::uint32_t>(index)) + u"-" +
      tovr::to_decimal(static_cast<std::uint32_t>(std::time(nullptr))) + u"@example.com";
  LoadWallet a(o.url, o.ca, secret), b(o.url, o.ca, secret);
  std::vector<Pair> pairs;
  if (a.sign_up(user, u"waiter-password").get_text(u"res_code") != u"OK") return pairs;
  for (LoadWallet* w : {&a, &b})
    if (w->log_in(user, u"waiter-password").get_text(u"res_code") != u"OK" ||
        w->take_token().get_text(u"res_code") != u"OK")
      return pairs;
  // Four syncs per account. a waits up to 30 s on its own thread while b tries with timeout 0
  // every 10 ms, up to 1000 times (about 10 s), until the answer is no longer Timeout. The syncid
  // comes from b's answer, and the first failed pairing ends the loop.
  for (int k = 0; k < 4; ++k) {
    JsonObject first;
    std::thread waiting([&] {
      first = a.call("POST", "/service/wallet/sync",
                     {{u"with_server", u"false"}, {u"cpu_index", u"1"}, {u"timeout", u"30"}});
    });
    JsonObject second;
    for (int tries = 0; tries < 1000; ++tries) {
      second = b.call("POST", "/service/wallet/sync",
                      {{u"with_server", u"false"}, {u"cpu_index", u"2"}, {u"timeout", u"0"}});
      if (second.get_text(u"res_code") != u"Timeout") break;
      std::this_thread::sleep_for(10ms);
    }
    waiting.join();
    if (second.get_text(u"res_code") != u"OK") break;
    pairs.push_back({"/service/wallet/sync/" + tovr::to_utf8(second.get_text(u"syncid")) + "/pipe",
                     {a.authorization(), b.authorization()}});
  }
  return pairs;
}

// libcurl write callback: appends the body to the std::string given as user data. Returning
// size*count tells curl that everything was taken.
std::size_t keep(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// The accounts are ceil(count/8): count 2000 gives 250 accounts, at most 1000 syncs and 2000
// waiters. Sixteen threads take account indices from the atomic counter, and pairs grow in the
// order they finish. If only 900 syncs pair, waiters drops to min(2000, 1800) = 1800.
int run_waiters(const Options& o) {
  // Devices first: four syncs of two sides for every eight waiters.
  const int accounts = (o.count + 7) / 8;
  std::vector<Pair> pairs;
  std::mutex mutex;
  std::atomic<int> next{0};
  std::vector<std::thread> setup;
  auto started = Clock::now();
  for (int t = 0; t < 16; ++t)
    setup.emplace_back([&] {
      for (int i; (i = next++) < accounts;) {
        std::vector<Pair> made = pairs_of_account(o, i);
        std::lock_guard lock(mutex);
        pairs.insert(pairs.end(), made.begin(), made.end());
      }
    });
  for (auto& t : setup) t.join();
  std::printf("paired %zu device syncs of %d accounts in %.1f s\n", pairs.size(), accounts,
              since(started));
  const int waiters = std::min<int>(o.count, static_cast<int>(pairs.size()) * 2);

  // Then every side of every sync waits for a message at once.
  std::this_thread::sleep_for(2s);
  // Read after the pause, so the setup's own traffic has had time to settle.
  Usage before = usage_of(o.pid);
  CURLM* multi = curl_multi_init();
  const std::string body = "{\"timeout\":\"" + std::to_string(o.wait) + "\"}";
  // One relay receive. seconds is counted from the moment all were started, and both times stay -1
  // until curl reports it done.
  struct Receive {
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    std::string answer;
    double seconds = -1;
    double held = -1;  // from the request sent to its answer: the service's own wait
  };
  // Sized once before by_handle stores pointers into it; any resize would leave those pointers
  // dangling.
  std::vector<Receive> receives(static_cast<std::size_t>(waiters));
  std::map<CURL*, Receive*> by_handle;
  started = Clock::now();
  for (int i = 0; i < waiters; ++i) {
    Receive& r = receives[static_cast<std::size_t>(i)];
    // Waiter i uses sync i/2 with side i%2, so the two waiters of a sync use the two sessions.
    const Pair& pair = pairs[static_cast<std::size_t>(i / 2)];
    const std::string url = o.url + pair.path;
    r.easy = curl_easy_init();
    r.headers = curl_slist_append(nullptr, "Content-Type: application/json");
    // The body makes curl send a POST; this header rides along with it.
    r.headers = curl_slist_append(r.headers, "X-Http-Method-Override: DELETE");
    r.headers =
        curl_slist_append(r.headers, ("Authorization: " + pair.authorization[i % 2]).c_str());
    curl_easy_setopt(r.easy, CURLOPT_URL, url.c_str());
    // An empty proxy string turns off any proxy taken from the environment. NOSIGNAL keeps
    // libcurl's timeouts from using signals. The body is copied, and curl's overall timeout is the
    // wait plus 60 s of margin.
    curl_easy_setopt(r.easy, CURLOPT_PROXY, "");
    curl_easy_setopt(r.easy, CURLOPT_NOSIGNAL, 1L);
    if (!o.ca.empty()) curl_easy_setopt(r.easy, CURLOPT_CAINFO, o.ca.c_str());
    curl_easy_setopt(r.easy, CURLOPT_COPYPOSTFIELDS, body.c_str());
    curl_easy_setopt(r.easy, CURLOPT_HTTPHEADER, r.headers);
    curl_easy_setopt(r.easy, CURLOPT_TIMEOUT, static_cast<long>(o.wait + 60));
    curl_easy_setopt(r.easy, CURLOPT_WRITEFUNCTION, keep);
    curl_easy_setopt(r.easy, CURLOPT_WRITEDATA, &r.answer);
    curl_multi_add_handle(multi, r.easy);
    by_handle[r.easy] = &r;
  }
  Usage during{};
  bool sampled = false;
  int running = 1;
  // running starts at 1 so the loop runs at least once. For a finished receive, held is the total
  // time minus the pre-transfer time: from the request being ready to its answer. With wait 20,
  // the service is sampled once at 10 s. curl_multi_poll blocks up to 100 ms per pass.
  while (running > 0) {
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* m = curl_multi_info_read(multi, &left))
      if (m->msg == CURLMSG_DONE) {
        Receive& r = *by_handle[m->easy_handle];
        r.seconds = since(started);
        double sent = 0, total = 0;
        curl_easy_getinfo(m->easy_handle, CURLINFO_PRETRANSFER_TIME, &sent);
        curl_easy_getinfo(m->easy_handle, CURLINFO_TOTAL_TIME, &total);
        r.held = total - sent;
      }
    // Halfway through the wait every receive is long connected and parked.
    if (!sampled && since(started) >= o.wait / 2.0) {
      during = usage_of(o.pid);
      sampled = true;
    }
    curl_multi_poll(multi, nullptr, 0, 100, nullptr);
  }
  std::map<std::string, int> codes;
  double first = 1e9, last = 0, held_least = 1e9, held_most = 0;
  for (Receive& r : receives) {
    JsonObject answer;
    try {
      // A body that does not parse leaves answer empty, so it is counted as "(no answer)".
      answer.parse_json(r.answer);
    } catch (const tovr::Exception&) {
    }
    std::string code = tovr::to_utf8(answer.get_text(u"res_code"));
    ++codes[code.empty() ? "(no answer)" : code];
    first = std::min(first, r.seconds);
    last = std::max(last, r.seconds);
    held_least = std::min(held_least, r.held);
    held_most = std::max(held_most, r.held);
    curl_multi_remove_handle(multi, r.easy);
    curl_easy_cleanup(r.easy);
    curl_slist_free_all(r.headers);
  }
  curl_multi_cleanup(multi);
  std::printf(
      "%d relay receives waited %d s: answered %.1f to %.1f s after the first was "
      "started, each %.2f to %.2f s after it was sent:",
      waiters, o.wait, first, last, held_least, held_most);
  for (auto& [code, n] : codes) std::printf(" %s %d", code.c_str(), n);
  std::printf("\nservice memory: %.1f MB before, %.1f MB while they waited: %.1f KB per waiter\n",
              before.rss_kib / 1024.0, during.rss_kib / 1024.0,
              static_cast<double>(during.rss_kib - before.rss_kib) / waiters);
  std::printf("service threads: %ld before, %ld while they waited\n", before.threads,
              during.threads);
  // Passes only if every receive answered with res_code "Timeout".
  return codes["Timeout"] == waiters ? 0 : 1;
}

// Exit code 2, and the text lists the ranges that main enforces.
int usage() {
  std::fprintf(stderr,
               "usage: tovrin-service-abuse hostile --url URL [--ca FILE] --pid PID "
               "[--connections 1-200] [--limit 5-120]\n"
               "       tovrin-service-abuse waiters --url URL [--ca FILE] --pid PID "
               "[--count 2-4000] [--wait 5-60]\n");
  return 2;
}

}  // namespace

// Flags are taken as name-value pairs, so a trailing name with no value is ignored and an unknown
// name prints usage. atoi gives 0 for text that is not a number, which fails the range checks (a
// pid of 0, for example).
int main(int argc, char** argv) {
  if (argc < 2) return usage();
  Options o;
  o.mode = argv[1];
  for (int i = 2; i + 1 < argc; i += 2) {
    std::string name = argv[i], value = argv[i + 1];
    if (name == "--url")
      o.url = value;
    else if (name == "--ca")
      o.ca = value;
    else if (name == "--pid")
      o.pid = std::atoi(value.c_str());
    else if (name == "--connections")
      o.connections = std::atoi(value.c_str());
    else if (name == "--limit")
      o.limit = std::atoi(value.c_str());
    else if (name == "--count")
      o.count = std::atoi(value.c_str());
    else if (name == "--wait")
      o.wait = std::atoi(value.c_str());
    else
      return usage();
  }
  // Loopback only, and bounded: this measures one machine's service, it is no attack tool.
  const bool loopback = o.url.find("://127.") != std::string::npos ||
                        o.url.find("://localhost:") != std::string::npos;
  // The URL must name 127.x or localhost with a port. Any value out of range refuses to run.
  if (!loopback || o.pid <= 0 || o.connections < 1 || o.connections > 200 || o.limit < 5 ||
      o.limit > 120 || o.count < 2 || o.count > 4000 || o.wait < 5 || o.wait > 60)
    return usage();
  signal(SIGPIPE, SIG_IGN);  // a write to a connection the service cut off just fails
  curl_global_init(CURL_GLOBAL_DEFAULT);
  int result = 2;
  if (o.mode == "hostile") {
    SSL_CTX* tls = nullptr;
    // A TLS context is made only for https, and it requires the peer to verify; --ca supplies the
    // trusted certificate file. The waiters mode passes the same file to curl instead.
    if (o.url.rfind("https://", 0) == 0) {
      tls = SSL_CTX_new(TLS_client_method());
      if (!o.ca.empty()) SSL_CTX_load_verify_locations(tls, o.ca.c_str(), nullptr);
      SSL_CTX_set_verify(tls, SSL_VERIFY_PEER, nullptr);
    }
    result = run_hostile(o, tls);
    if (tls) SSL_CTX_free(tls);
  } else if (o.mode == "waiters") {
    result = run_waiters(o);
  } else {
    result = usage();
  }
  curl_global_cleanup();
  return result;
}
