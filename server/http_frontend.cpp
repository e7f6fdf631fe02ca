#include "server/http_frontend.h"

#include <fcntl.h>
#include <openssl/ssl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "server/request_reader.h"
#include "server/tls_channel.h"

namespace tovr::server {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;
using std::chrono::seconds;

namespace {

constexpr std::size_t kReadChunk = 8 * 1024;
constexpr std::size_t kFileChunk = 64 * 1024;
// An answer, or each piece of a download, must leave within this.
constexpr seconds kWriteTimeout{30};
// A closing connection reads and drops what its client still sends for this long, so that the
// close does not reset the connection under an answer the client has not read yet.
constexpr seconds kLingerTime{2};
// Connections beyond the bound that are being told "ServerBusy" at once; further ones are
// closed without a word.
constexpr int kMaxRefusing = 64;
// After stop(), requests in progress have this long to send their answers.
constexpr seconds kStopGrace{15};

const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";

std::string answer_head(const Response& r, std::int64_t length, bool close) {
  std::string head = "HTTP/1.1 200 OK\r\nContent-Type: " + r.content_type + "\r\n";
  if (r.file_path.empty()) head += "Cache-Control: no-store\r\n";
  head += "Content-Length: " + std::to_string(length) + "\r\n";
  if (close) head += "Connection: close\r\n";
  return head + "\r\n";
}

std::string address_text(const tcp::socket& socket) {
  error_code ec;
  asio::ip::address address = socket.remote_endpoint(ec).address();
  if (ec) return {};
  if (address.is_v6() && address.to_v6().is_v4_mapped())
    address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
  return address.to_string();
}

/// What the frontend's connections share, and what stop() reaches them through.
class ConnectionBase {
 public:
  virtual ~ConnectionBase() = default;
  /// On the connection's strand: the service stops; close unless a request is in the service.
  virtual void stop() = 0;
  virtual asio::any_io_executor executor() = 0;
};

/// The listener, its connections' registry and the worker pool.
class Listener {
 public:
  Listener(Service& service, const Settings& settings);
  ~Listener();

  std::string bind();
  bool run();
  void stop();

  // For the connections.
  Service& service() { return service_; }
  const Settings& settings() const { return settings_; }
  asio::thread_pool& workers() { return workers_; }
  bool stopping() const { return stopping_; }
  /// A connection registers itself once it runs, and leaves when it is destroyed; `counted`: it
  /// was one of the bounded connections, not one refused beyond the bound.
  std::uint64_t enter(const std::weak_ptr<ConnectionBase>& connection);
  void leave(std::uint64_t id, bool counted);

 private:
  /// The network side; its objects go before the io_context they belong to. The listener and
  /// stopping run on one strand of their own.
  struct Net {
    explicit Net(int threads) : io(threads) {}
    asio::io_context io;
    asio::strand<asio::io_context::executor_type> control{io.get_executor()};
    tcp::acceptor acceptor{control};
    asio::steady_timer retry_accept{control};
    asio::steady_timer stop_deadline{control};
  };

  void accept();
  template <class Stream>
  void start(tcp::socket socket, bool over_limit);

  Service& service_;
  const Settings& settings_;
  // TLS settings, when serving HTTPS; they outlive the connections.
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> tls_{nullptr, SSL_CTX_free};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> serving_{false};

  std::mutex mutex_;
  std::unordered_map<std::uint64_t, std::weak_ptr<ConnectionBase>> connections_;
  std::uint64_t next_id_ = 1;
  int open_ = 0;      // counted connections (within the bound)
  int refusing_ = 0;  // connections beyond the bound being refused

  std::unique_ptr<Net> net_;
  asio::thread_pool workers_;
};

/// One client connection, plain or TLS. Every handler runs on the connection's strand; a
/// request is handed to the worker pool, and its answer comes back to the strand.
template <class Stream>
class Connection : public ConnectionBase, public std::enable_shared_from_this<Connection<Stream>> {
 public:
  static constexpr bool kTls = std::is_same_v<Stream, TlsChannel>;

  Connection(Listener& owner, tcp::socket accepted, SSL_CTX* tls, bool over_limit)
      : owner_(owner),
        stream_(open(std::move(accepted), tls)),
        timer_(socket().get_executor()),
        reader_(owner.settings().max_body),
        over_limit_(over_limit) {
    remote_ = address_text(socket());
  }

  ~Connection() override { owner_.leave(id_, !over_limit_); }

  void start() {
    id_ = owner_.enter(this->weak_from_this());
    error_code ignored;
    socket().set_option(tcp::no_delay(true), ignored);  // answers are small: send them at once
    arm(seconds(owner_.settings().head_timeout));
    if constexpr (kTls) {
      state_ = State::Handshake;
      stream_.async_handshake([self = this->shared_from_this()](const error_code& ec) {
        if (ec) return self->close();
        self->begin();
      });
    } else {
      begin();
    }
  }

  void stop() override {
    // A request not read whole is dropped (its client asks again elsewhere or later); one in
    // the service still gets its answer.
    if (state_ == State::Handshake || state_ == State::Reading) close();
  }

  asio::any_io_executor executor() override { return socket().get_executor(); }

 private:
  enum class State { Handshake, Reading, Working, Writing, Closing, Closed };

  static Stream open(tcp::socket accepted, SSL_CTX* tls) {
    if constexpr (kTls)
      return Stream(std::move(accepted), tls);
    else
      return accepted;
  }

  tcp::socket& socket() {
    if constexpr (kTls)
      return stream_.socket();
    else
      return stream_;
  }

  /// Writes all of `buffers`, then `handler(error_code, std::size_t)`.
  template <class Buffers, class Handler>
  void write(const Buffers& buffers, Handler handler) {
    if constexpr (kTls)
      stream_.async_write(buffers, std::move(handler));
    else
      asio::async_write(stream_, buffers, std::move(handler));
  }

  /// The connection's one deadline: when it passes, the connection closes.
  void arm(seconds after) {
    std::uint64_t generation = ++timer_generation_;
    timer_.expires_after(after);
    timer_.async_wait([self = this->shared_from_this(), generation](const error_code& ec) {
      if (!ec && generation == self->timer_generation_) self->close();
    });
  }
  void disarm() {
    ++timer_generation_;
    timer_.cancel();
  }

  void begin() {
    if (over_limit_) {
      // Beyond the bound: one clear answer, then the connection closes.
      return respond(Service::refused(503), true);
    }
    read_more();
  }

  void read_more() {
    state_ = State::Reading;
    char* room = reader_.space(kReadChunk);
    stream_.async_read_some(asio::buffer(room, kReadChunk),
                            [self = this->shared_from_this()](const error_code& ec, std::size_t n) {
                              if (ec) return self->close();
                              self->on_bytes(n);
                            });
  }

  void on_bytes(std::size_t n) {
    if (state_ != State::Reading) return;
    if (!request_started_ && n > 0) {
      // The first bytes of a request after an idle keep-alive: its head must now come in time.
      request_started_ = true;
      arm(seconds(owner_.settings().head_timeout));
    }
    proceed(reader_.received(n));
  }

  void proceed(RequestReader::Status status) {
    if (status != RequestReader::Status::Refused && reader_.head_done() && !body_armed_) {
      body_armed_ = true;
      arm(seconds(owner_.settings().body_timeout));
    }
    switch (status) {
      case RequestReader::Status::More:
        return read_more();
      case RequestReader::Status::Continue:
        return write_continue();
      case RequestReader::Status::Refused:
        // The rest of the bytes cannot be read as requests: answer, then close.
        return respond(Service::refused(reader_.refusal()), true);
      case RequestReader::Status::Ready:
        return dispatch();
    }
  }

  void write_continue() {
    write(std::array<asio::const_buffer, 1>{asio::buffer(kContinue, sizeof kContinue - 1)},
          [self = this->shared_from_this()](const error_code& ec, std::size_t) {
            if (ec) return self->close();
            self->read_more();
          });
  }

  /// Hands the request to a worker; meanwhile the connection watches for its client leaving.
  void dispatch() {
    Request request = reader_.take(keep_alive_);
    request.remote_address = remote_;
    request.secure = kTls;
    state_ = State::Working;
    disarm();
    reader_.release();
    std::weak_ptr<Connection> weak = this->shared_from_this();
    asio::any_io_executor strand = socket().get_executor();
    answer_ = std::make_shared<Answer>([weak, strand](Response response) {
      if (auto self = weak.lock())
        asio::post(strand, [self, response = std::move(response)]() mutable {
          self->on_answer(std::move(response));
        });
    });
    asio::post(owner_.workers(),
               [&service = owner_.service(), answer = answer_, request = std::move(request)] {
                 service.handle(request, answer);
               });
    watch();
  }

  /// A client sends nothing while its request is in progress (no pipelining): anything that
  /// arrives, the end of the connection included, means it went away, and its request is dropped.
  void watch() {
    // A peek, not a wait for readiness: Asio may complete a readiness wait at once, on readiness
    // left over from the last read.
    socket().async_receive(asio::buffer(&peeked_, 1), tcp::socket::message_peek,
                           [self = this->shared_from_this(), generation = watch_generation_](
                               const error_code& ec, std::size_t) {
                             if (ec == asio::error::operation_aborted ||
                                 generation != self->watch_generation_ ||
                                 self->state_ != State::Working)
                               return;
                             self->close();
                           });
  }

  void on_answer(Response response) {
    if (state_ != State::Working) return;
    ++watch_generation_;
    error_code ignored;
    socket().cancel(ignored);  // ends the watch
    answer_.reset();
    respond(std::move(response), !keep_alive_ || owner_.stopping());
  }

  void respond(Response response, bool close) {
    state_ = State::Writing;
    closing_ = close;
    arm(kWriteTimeout);
    if (!response.file_path.empty()) return send_file(std::move(response));
    out_head_ = answer_head(response, static_cast<std::int64_t>(response.body.size()), close);
    out_body_ = std::move(response.body);
    std::array<asio::const_buffer, 2> pieces{asio::buffer(out_head_), asio::buffer(out_body_)};
    write(pieces, [self = this->shared_from_this()](const error_code& ec, std::size_t) {
      self->written(ec);
    });
  }

  void send_file(Response response) {
    file_ = ::open(response.file_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file_ < 0) return respond(Service::refused(404), closing_);
    file_left_ = response.file_size;
    file_offset_ = 0;
    out_head_ = answer_head(response, response.file_size, closing_);
    write(std::array<asio::const_buffer, 1>{asio::buffer(out_head_)},
          [self = this->shared_from_this()](const error_code& ec, std::size_t) {
            if (ec) return self->close();
            self->send_file_piece();
          });
  }

  void send_file_piece() {
    if (file_left_ == 0) {
      ::close(file_);
      file_ = -1;
      return written({});
    }
    out_body_.resize(static_cast<std::size_t>(std::min<std::int64_t>(file_left_, kFileChunk)));
    ssize_t n = ::pread(file_, out_body_.data(), out_body_.size(), file_offset_);
    // The file shrank or failed: end the connection rather than send anything else.
    if (n <= 0) return close();
    file_offset_ += n;
    file_left_ -= n;
    arm(kWriteTimeout);
    write(std::array<asio::const_buffer, 1>{asio::buffer(out_body_.data(),
                                                         static_cast<std::size_t>(n))},
          [self = this->shared_from_this()](const error_code& ec, std::size_t) {
            if (ec) return self->close();
            self->send_file_piece();
          });
  }

  void written(const error_code& ec) {
    if (ec) return close();
    std::string().swap(out_head_);
    std::string().swap(out_body_);
    if (closing_) return linger();
    // The next request on this connection.
    request_started_ = reader_.started();
    body_armed_ = false;
    arm(seconds(request_started_ ? owner_.settings().head_timeout
                                 : owner_.settings().idle_timeout));
    state_ = State::Reading;
    if (owner_.stopping()) return close();
    if (request_started_) return proceed(reader_.parse());
    read_more();
  }

  /// Closes after an answer: no more is sent, and what the client still sends is read and
  /// dropped for a moment, so that the answer is not lost to a reset.
  void linger() {
    state_ = State::Closing;
    error_code ignored;
    socket().shutdown(tcp::socket::shutdown_send, ignored);
    arm(kLingerTime);
    drain_ = std::make_unique<std::array<char, 4096>>();
    drain();
  }
  void drain() {
    socket().async_read_some(asio::buffer(*drain_),
                             [self = this->shared_from_this()](const error_code& ec, std::size_t) {
                               if (ec) return self->close();
                               self->drain();
                             });
  }

  void close() {
    if (state_ == State::Closed) return;
    state_ = State::Closed;
    disarm();
    if (answer_) answer_->abandon();  // a waiting request is forgotten at once
    answer_.reset();
    if (file_ >= 0) ::close(file_);
    file_ = -1;
    error_code ignored;
    socket().shutdown(tcp::socket::shutdown_both, ignored);
    socket().close(ignored);
  }

  Listener& owner_;
  Stream stream_;
  asio::steady_timer timer_;
  std::uint64_t timer_generation_ = 0;
  std::uint64_t watch_generation_ = 0;
  char peeked_ = 0;
  RequestReader reader_;
  const bool over_limit_;
  std::uint64_t id_ = 0;
  std::string remote_;
  State state_ = State::Reading;
  bool request_started_ = false;
  bool body_armed_ = false;
  bool keep_alive_ = false;
  bool closing_ = false;
  std::shared_ptr<Answer> answer_;  // the request in the service
  std::string out_head_, out_body_;
  int file_ = -1;
  std::int64_t file_left_ = 0;
  std::int64_t file_offset_ = 0;
  std::unique_ptr<std::array<char, 4096>> drain_;
};

}  // namespace

Listener::Listener(Service& service, const Settings& settings)
    : service_(service),
      settings_(settings),
      net_(std::make_unique<Net>(settings.io_threads)),
      workers_(static_cast<std::size_t>(settings.threads)) {
  if (settings.cert.empty()) return;
  tls_.reset(SSL_CTX_new(TLS_server_method()));
  SSL_CTX* ctx = tls_.get();
  if (!ctx || SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1 ||
      SSL_CTX_use_certificate_chain_file(ctx, settings.cert.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, settings.key.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_check_private_key(ctx) != 1)
    throw SettingsError("cannot use the certificate " + settings.cert + " with the key " +
                        settings.key);
  // A waiting or idle connection gives OpenSSL's record buffers back.
  SSL_CTX_set_mode(ctx, SSL_MODE_RELEASE_BUFFERS);
}

Listener::~Listener() {
  // Work not started yet is dropped (its clients are gone); work in progress finishes. Then the
  // network side goes, and with it the connections, while what they leave through still stands.
  workers_.stop();
  workers_.join();
  net_.reset();
}

std::uint64_t Listener::enter(const std::weak_ptr<ConnectionBase>& connection) {
  std::lock_guard lock(mutex_);
  std::uint64_t id = next_id_++;
  connections_.emplace(id, connection);
  return id;
}

void Listener::leave(std::uint64_t id, bool counted) {
  bool last = false;
  {
    std::lock_guard lock(mutex_);
    connections_.erase(id);
    if (counted)
      --open_;
    else
      --refusing_;
    last = open_ == 0 && refusing_ == 0;
  }
  if (last && stopping_ && serving_)
    asio::post(net_->control, [this] { net_->stop_deadline.cancel(); });
}

std::string Listener::bind() {
  ListenAddress address = parse_listen(settings_.listen);
  error_code ec;
  asio::ip::address ip = asio::ip::make_address(address.host, ec);
  if (ec) {
    tcp::resolver resolver(net_->io);
    auto found = resolver.resolve(address.host, std::to_string(address.port), ec);
    if (ec || found.empty()) throw SettingsError("cannot listen on " + settings_.listen);
    ip = found.begin()->endpoint().address();
  }
  tcp::endpoint endpoint(ip, static_cast<unsigned short>(address.port));
  tcp::acceptor& acceptor = net_->acceptor;
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) throw SettingsError("cannot listen on " + settings_.listen + ": " + ec.message());
  unsigned short port = acceptor.local_endpoint().port();
  std::string host =
      address.host.find(':') != std::string::npos ? "[" + address.host + "]" : address.host;
  return std::string(tls_ ? "https://" : "http://") + host + ":" + std::to_string(port);
}

template <class Stream>
void Listener::start(tcp::socket socket, bool over_limit) {
  std::make_shared<Connection<Stream>>(*this, std::move(socket), tls_.get(), over_limit)->start();
}

void Listener::accept() {
  // Each connection gets a strand of its own: its handlers never run at the same time.
  net_->acceptor.async_accept(
      asio::make_strand(net_->io), [this](const error_code& ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted || !net_->acceptor.is_open()) return;
        if (ec) {
          // Out of file descriptors, or a connection that failed before it was taken: accept again
          // shortly, without spinning.
          if (ec == asio::error::no_descriptors || ec.value() == ENFILE) {
            net_->retry_accept.expires_after(std::chrono::milliseconds(100));
            net_->retry_accept.async_wait([this](const error_code& e) {
              if (!e) accept();
            });
            return;
          }
          return accept();
        }
        bool counted = false, refused = false;
        {
          std::lock_guard lock(mutex_);
          if (open_ < settings_.max_connections) {
            ++open_;
            counted = true;
          } else if (refusing_ < kMaxRefusing) {
            ++refusing_;
            refused = true;
          }
        }
        if (counted || refused) {
          if (tls_)
            start<TlsChannel>(std::move(socket), refused);
          else
            start<tcp::socket>(std::move(socket), refused);
        }
        accept();
      });
}

bool Listener::run() {
  serving_ = true;
  accept();
  std::vector<std::thread> threads;
  for (int i = 1; i < settings_.io_threads; ++i) threads.emplace_back([this] { net_->io.run(); });
  net_->io.run();
  for (auto& t : threads) t.join();
  serving_ = false;
  return true;
}

void Listener::stop() {
  asio::post(net_->control, [this] {
    if (stopping_.exchange(true)) return;
    error_code ignored;
    net_->acceptor.close(ignored);
    net_->retry_accept.cancel();
    std::vector<std::weak_ptr<ConnectionBase>> open;
    {
      std::lock_guard lock(mutex_);
      for (auto& [id, connection] : connections_) open.push_back(connection);
      if (open_ == 0 && refusing_ == 0) return;
    }
    for (auto& weak : open)
      if (auto connection = weak.lock())
        asio::post(connection->executor(), [connection] { connection->stop(); });
    // Requests still in progress after the grace time are cut off.
    net_->stop_deadline.expires_after(kStopGrace);
    net_->stop_deadline.async_wait([this](const error_code& ec) {
      if (!ec) net_->io.stop();
    });
  });
}

class HttpFrontend::Impl : public Listener {
 public:
  using Listener::Listener;
};

HttpFrontend::HttpFrontend(Service& service, const Settings& settings)
    : impl_(std::make_unique<Impl>(service, settings)) {}

HttpFrontend::~HttpFrontend() = default;

std::string HttpFrontend::bind() { return impl_->bind(); }

bool HttpFrontend::run() { return impl_->run(); }

void HttpFrontend::stop() { impl_->stop(); }

}  // namespace tovr::server
