#pragma once
// TLS on one accepted TCP connection: OpenSSL does the protocol, Asio the waiting. Unlike Asio's
// own TLS stream, which keeps four 17 KiB buffers per connection for its whole life, a channel
// holds buffers only while encrypted bytes are on their way, so that a connection that waits
// (idle keep-alive, a parked request) costs little more than OpenSSL's session state. Included by
// the HTTP front end only: it brings in Asio.
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace tovr::server {

class TlsChannel {
 public:
  using tcp = boost::asio::ip::tcp;
  using error_code = boost::system::error_code;

  /// Takes the accepted socket; `ctx` must outlive the channel. Failure (no memory for the TLS
  /// state) shows as an error of the handshake.
  TlsChannel(tcp::socket socket, SSL_CTX* ctx);
  ~TlsChannel();
  TlsChannel(const TlsChannel&) = delete;
  TlsChannel& operator=(const TlsChannel&) = delete;

  tcp::socket& socket() { return socket_; }
  const tcp::socket& socket() const { return socket_; }

  /// The server side of the handshake; `handler(error_code)`.
  template <class Handler>
  void async_handshake(Handler handler) {
    run([this] { return SSL_do_handshake(ssl_.get()); },
        [handler = std::move(handler)](const error_code& ec, int) mutable { handler(ec); });
  }

  /// Some decrypted bytes into `buffer`; `handler(error_code, std::size_t)`. The end of the
  /// connection, with or without the peer's close_notify, is an error.
  template <class Handler>
  void async_read_some(boost::asio::mutable_buffer buffer, Handler handler) {
    run([this,
         buffer] { return SSL_read(ssl_.get(), buffer.data(), static_cast<int>(buffer.size())); },
        [handler = std::move(handler)](const error_code& ec, int n) mutable {
          handler(ec, ec ? 0 : static_cast<std::size_t>(n));
        });
  }

  /// All of `buffers`, encrypted; `handler(error_code, std::size_t)`.
  template <class ConstBufferSequence, class Handler>
  void async_write(const ConstBufferSequence& buffers, Handler handler) {
    std::size_t total = 0;
    for (auto b : buffers) {
      if (b.size() == 0) continue;
      ERR_clear_error();
      // The channel's output never blocks, so each write takes all of its bytes at once.
      if (SSL_write(ssl_.get(), b.data(), static_cast<int>(b.size())) <= 0) {
        error_code ec = failure(0);
        return boost::asio::post(socket_.get_executor(),
                                 [handler = std::move(handler), ec]() mutable { handler(ec, 0); });
      }
      total += b.size();
    }
    flush([handler = std::move(handler), total](const error_code& ec) mutable {
      handler(ec, ec ? 0 : total);
    });
  }

 private:
  friend struct TlsChannelBio;

  /// Runs an OpenSSL call until it completes, sending what it produced and reading what it needs.
  /// `done(error_code, result)` runs later, never from within this call.
  template <class Call, class Done>
  void run(Call call, Done done) {
    if (!ssl_)
      return boost::asio::post(socket_.get_executor(),
                               [this, done = std::move(done)]() mutable { done(failure(0), 0); });
    ERR_clear_error();
    int result = call();
    int status = result > 0 ? SSL_ERROR_NONE : SSL_get_error(ssl_.get(), result);
    flush([this, call = std::move(call), done = std::move(done), result,
           status](const error_code& ec) mutable {
      if (ec) return done(ec, 0);
      if (status == SSL_ERROR_NONE) return done(ec, result);
      if (status != SSL_ERROR_WANT_READ) return done(failure(status), 0);
      receive([this, call = std::move(call), done = std::move(done)](const error_code& e) mutable {
        if (e) return done(e, 0);
        run(std::move(call), std::move(done));
      });
    });
  }

  /// Sends what OpenSSL has written; `done(error_code)`, always later.
  template <class Done>
  void flush(Done done) {
    if (out_.empty())
      return boost::asio::post(socket_.get_executor(),
                               [done = std::move(done)]() mutable { done(error_code()); });
    boost::asio::async_write(
        socket_, boost::asio::buffer(out_),
        [this, done = std::move(done)](const error_code& ec, std::size_t) mutable {
          release(out_);
          done(ec);
        });
  }

  /// Waits for encrypted bytes and takes what has arrived; `done(error_code)`.
  template <class Done>
  void receive(Done done) {
    // A one-byte peek waits for bytes without a buffer; Asio's plain readiness wait may
    // complete at once on readiness left over from an earlier read.
    socket_.async_receive(
        boost::asio::buffer(&peek_, 1), tcp::socket::message_peek,
        [this, done = std::move(done)](const error_code& ec, std::size_t) mutable {
          done(ec ? ec : take_arrived());
        });
  }

  /// Reads what the socket holds now into the input (never waits).
  error_code take_arrived();
  /// An error for an OpenSSL failure (`status` from SSL_get_error, 0 for a failed write).
  error_code failure(int status);
  /// Empties a buffer and gives its memory back.
  static void release(std::vector<char>& buffer) { std::vector<char>().swap(buffer); }

  tcp::socket socket_;
  std::unique_ptr<SSL, decltype(&SSL_free)> ssl_;
  std::vector<char> in_;  // encrypted bytes received and not yet read by OpenSSL
  std::size_t in_read_ = 0;
  std::vector<char> out_;  // encrypted bytes OpenSSL wrote, not yet sent
  char peek_ = 0;
};

}  // namespace tovr::server
