#pragma once
// Reads HTTP/1.1 requests from the bytes of one connection as they arrive, without doing any I/O
// itself, and enforces the limits while it reads: a request line or header line of at most
// kMaxHeadLine bytes, at most kMaxHeaders headers, a head of at most kMaxHead bytes in all, and a
// body of at most the body limit, framed by Content-Length and not compressed. Its memory grows
// only with the bytes a client really sent. The HTTP parsing itself is Boost.Beast's, kept inside
// request_reader.cpp.
#include <cstddef>
#include <memory>

#include "server/head_scanner.h"
#include "server/service_types.h"

namespace tovr::server {

/// Longest request head (request line and headers together).
inline constexpr std::size_t kMaxHead = 64 * 1024;

class RequestReader {
 public:
  enum class Status {
    More,      // needs more bytes
    Continue,  // the head is read and the client waits for "100 Continue" before its body
    Ready,     // a whole request is read: take() it
    Refused,   // no request the service takes: answer refusal(), then close the connection
  };

  /// `max_body`: the largest body, in bytes.
  explicit RequestReader(std::size_t max_body);
  ~RequestReader();
  RequestReader(const RequestReader&) = delete;
  RequestReader& operator=(const RequestReader&) = delete;

  /// Room for `count` more bytes; the caller writes what arrived there and calls received().
  char* space(std::size_t count);
  /// Takes `count` bytes written to space() and reads as far as they go.
  Status received(std::size_t count);
  /// Reads what is already buffered: after take(), the next request may have arrived with it.
  Status parse() { return received(0); }

  /// Some bytes of the current request arrived.
  bool started() const;
  /// The current request's head is complete (its body may still be coming).
  bool head_done() const;
  /// The request read (after Ready); the reader moves on to the next one, and bytes that came
  /// after it stay buffered. `keep_alive`: the client keeps the connection for another request.
  Request take(bool& keep_alive);
  /// Why the bytes were refused: 400 (not HTTP, or a chunked or compressed body), 413 (the body
  /// is too large) or 431 (the head is too large); for Service::refused.
  int refusal() const { return refusal_; }

  /// Memory held for the current request and the bytes buffered after it (diagnostics, fuzzing).
  std::size_t buffered() const;
  /// Gives back buffer memory when nothing is buffered (an idle or waiting connection).
  void release();

 private:
  struct Parsing;
  Status refuse(int status);

  std::size_t max_body_;
  std::unique_ptr<Parsing> parsing_;
  int refusal_ = 0;
};

}  // namespace tovr::server
