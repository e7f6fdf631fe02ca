/*
 * Connects OpenSSL to the channel's memory buffers through a custom BIO and implements the
 * channel's non-template helpers. OpenSSL reads encrypted input from in_, starting at in_read_,
 * and appends its output to out_. The channel's templates send out_ to the socket and fill in_
 * through take_arrived(). The input buffer's memory is released as soon as OpenSSL has consumed
 * all of it.
 */
#include "server/tls_channel.h"

#include <openssl/bio.h>

#include <algorithm>
#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <cstring>
#include <mutex>

namespace tovr::server {

namespace asio = boost::asio;

/// The channel's BIO: OpenSSL reads the encrypted input from the channel's buffer and writes its
/// output into another; the channel moves them to and from the socket.
struct TlsChannelBio {
  // With no input, it returns -1 with retry-read set, so SSL_get_error gives SSL_ERROR_WANT_READ
  // and run() waits for bytes.
  static int read(BIO* bio, char* out, int length) {
    auto* channel = static_cast<TlsChannel*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    std::size_t available = channel->in_.size() - channel->in_read_;
    if (available == 0) {
      BIO_set_retry_read(bio);
      return -1;
    }
    std::size_t n = std::min(available, static_cast<std::size_t>(std::max(length, 0)));
    std::memcpy(out, channel->in_.data() + channel->in_read_, n);
    channel->in_read_ += n;
    // For example, 100 bytes read as 60 then 40 free the buffer and reset in_read_ to 0.
    if (channel->in_read_ == channel->in_.size()) {
      TlsChannel::release(channel->in_);
      channel->in_read_ = 0;
    }
    return static_cast<int>(n);
  }
  // Never refuses: out_ grows, so SSL_write takes every byte in one call.
  static int write(BIO* bio, const char* in, int length) {
    auto* channel = static_cast<TlsChannel*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    channel->out_.insert(channel->out_.end(), in, in + std::max(length, 0));
    return length;
  }
  // Flush succeeds with nothing to do; every other command answers 0.
  static long control(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }
  static int create(BIO* bio) {
    BIO_set_init(bio, 1);
    return 1;
  }
  static BIO_METHOD* method() {
    // Built once and shared by every channel.
    static BIO_METHOD* made = [] {
      BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "tovrin-tls");
      BIO_meth_set_read(m, read);
      BIO_meth_set_write(m, write);
      BIO_meth_set_ctrl(m, control);
      BIO_meth_set_create(m, create);
      return m;
    }();
    return made;
  }
};

TlsChannel::TlsChannel(tcp::socket socket, SSL_CTX* ctx)
    : socket_(std::move(socket)), ssl_(SSL_new(ctx), SSL_free) {
  error_code ignored;
  socket_.non_blocking(true, ignored);
  // A null ssl_ later surfaces as no_memory through failure().
  if (!ssl_) return;
  BIO* bio = BIO_new(TlsChannelBio::method());
  if (!bio) {
    ssl_.reset();
    return;
  }
  BIO_set_data(bio, this);
  SSL_set_bio(ssl_.get(), bio, bio);  // one reference serves both directions
  SSL_set_accept_state(ssl_.get());
}

TlsChannel::~TlsChannel() = default;

TlsChannel::error_code TlsChannel::take_arrived() {
  error_code ec;
  std::size_t available = socket_.available(ec);
  if (ec) return ec;
  // At least one byte: the peek saw one, or the end of the connection, which the read reports.
  std::size_t want = std::clamp<std::size_t>(available, 1, 64 * 1024);
  std::size_t old = in_.size();
  in_.resize(old + want);
  std::size_t n = socket_.read_some(asio::buffer(in_.data() + old, want), ec);
  in_.resize(old + n);
  // Nothing arrived yet is not an error; run() simply retries.
  if (ec == asio::error::would_block || ec == asio::error::try_again) ec = {};
  return ec;
}

TlsChannel::error_code TlsChannel::failure(int status) {
  if (!ssl_) return asio::error::no_memory;
  if (status == SSL_ERROR_ZERO_RETURN || status == SSL_ERROR_SYSCALL) return asio::error::eof;
  unsigned long code = ERR_get_error();
  // A failure with no queued OpenSSL error is treated as an aborted connection.
  if (code == 0) return asio::error::connection_aborted;
  return error_code(static_cast<int>(code), asio::error::get_ssl_category());
}

}  // namespace tovr::server
