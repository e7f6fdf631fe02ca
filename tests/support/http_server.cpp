/*
 * Runs loopback servers for network tests. HttpServer wraps a cpp-httplib server that serves on
 * its own thread once start() binds it. RawServer accepts TCP connections on a thread and passes
 * each one, as a RawConnection, to a handler. The handler also gets an Event that is set when
 * destruction begins. Both destructors set that Event before stopping and joining, so a handler
 * that is holding a request can return.
 */
#include "support/http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <stdexcept>

namespace tovr::test {

HttpServer::HttpServer() : server_(std::make_unique<httplib::Server>()) {}

HttpServer::HttpServer(const std::string& cert_file, const std::string& key_file)
    : server_(std::make_unique<httplib::SSLServer>(cert_file.c_str(), key_file.c_str())) {
  if (!server_->is_valid()) throw std::runtime_error("TLS server cannot use its certificate");
}

HttpServer::~HttpServer() {
  // Set before stop() and join, so handlers waiting on stopping() let go of their requests first.
  stopping_.set();
  // Only start() creates the thread, so a server that never started has nothing to stop.
  if (thread_.joinable()) {
    server_->stop();
    thread_.join();
  }
}

void HttpServer::start() {
  // A pool of eight threads lets several requests be held open at once while others are still
  // served.
  server_->new_task_queue = [] { return new httplib::ThreadPool(8); };
  server_->set_keep_alive_timeout(1);
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("cannot bind a loopback port");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() only works once the loop runs; the library offers no wait, so poll for it.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Polling every millisecond, with a ten-second limit, turns a server that never runs into an
  // exception instead of a hang.
  while (!server_->is_running()) {
    if (std::chrono::steady_clock::now() > limit) throw std::runtime_error("server did not start");
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

namespace {

// With a zeroed port the kernel picks a free one, and getsockname reads it back into port.
int listen_loopback(int& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 8) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    throw std::runtime_error("cannot listen on loopback");
  }
  port = ntohs(address.sin_port);
  return fd;
}

}  // namespace

// Reads until the empty line, then looks for Content-Length in any letter case and reads that many
// body bytes. For "POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", head_end becomes 38 and the
// request is 43 bytes. Bytes past the request stay in buffered_ for the next call.
std::string RawConnection::read_request() {
  char chunk[4096];
  std::size_t head_end;
  while ((head_end = buffered_.find("\r\n\r\n")) == std::string::npos) {
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return {};
    buffered_.append(chunk, std::size_t(n));
  }
  head_end += 4;
  std::size_t body_length = 0;
  std::string head = buffered_.substr(0, head_end);
  // Each match moves past a "\r\n", so the request line itself is never compared with the header
  // name.
  for (std::size_t at = 0; (at = head.find("\r\n", at)) != std::string::npos;) {
    at += 2;
    static constexpr std::string_view kName = "content-length:";
    std::string name = head.substr(at, kName.size());
    for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (name == kName) body_length = std::stoul(head.substr(at + kName.size()));
  }
  while (buffered_.size() < head_end + body_length) {
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    // If the peer closes in the middle of the body, the request is returned with a short body.
    if (n <= 0) break;
    buffered_.append(chunk, std::size_t(n));
  }
  std::string request = buffered_.substr(0, head_end + body_length);
  buffered_.erase(0, request.size());
  return request;
}

void RawConnection::send(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL makes a closed peer produce an error here instead of SIGPIPE, and the loop
    // resends whatever a partial send left over.
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return;  // the client went away; the test sees that on its side
    bytes.remove_prefix(std::size_t(n));
  }
}

RawServer::RawServer(Handler handler) : handler_(std::move(handler)) {
  listen_fd_ = listen_loopback(port_);
  if (::pipe2(wake_, O_CLOEXEC) != 0) {
    ::close(listen_fd_);
    throw std::runtime_error("pipe failed");
  }
  thread_ = std::thread([this] { serve(); });
}

// The byte written to the pipe wakes the poll in serve(), so the thread returns and can be joined.
RawServer::~RawServer() {
  stopping_.set();
  char byte = 1;
  [[maybe_unused]] ssize_t n = ::write(wake_[1], &byte, 1);
  thread_.join();
  ::close(listen_fd_);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

// Handles one connection at a time. A wake on the pipe ends the loop even when a connection is
// also waiting.
void RawServer::serve() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents) return;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    RawConnection connection(fd);
    handler_(connection, stopping_);
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
  }
}

// The socket is closed again, so nothing listens on the returned port.
int unused_port() {
  int port = 0;
  int fd = listen_loopback(port);
  ::close(fd);
  return port;
}

}  // namespace tovr::test
