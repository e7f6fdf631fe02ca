#pragma once
// Errors of the HTTP client. Every one is an HttpError (a tovr::Exception); callers tell them
// apart by class name and code.
#include <cstdint>
#include <string>

#include "core/errors.h"

namespace tovr::http {

/// The numbers a WinHttpError carries. Other layers rely on the meaning of these; the transport
/// maps its own failures onto them.
namespace error_code {
inline constexpr int kTimeout = 12002;             // the transport gave up waiting
inline constexpr int kInternal = 12004;            // any failure without a closer number
inline constexpr int kInvalidUrl = 12005;          // a URL that cannot be used
inline constexpr int kNameNotResolved = 12007;     // host or proxy name not found
inline constexpr int kCanceled = 12017;            // the transfer was aborted
inline constexpr int kConnectionAborted = 12030;   // the connection broke during the exchange
inline constexpr int kCannotConnect = 12029;       // no connection to the server
inline constexpr int kInvalidCertificate = 12045;  // the server's certificate was not accepted
inline constexpr int kBadResponse = 12152;         // the answer is not valid HTTP
inline constexpr int kSecureChannel = 12157;       // the TLS handshake failed
}  // namespace error_code

class HttpError : public Exception {
 public:
  using Exception::Exception;
  static constexpr std::u16string_view kClassName = u"HttpError";
  std::u16string_view class_name() const override { return kClassName; }
};

/// A transport failure. Code: the number in decimal. Detail: a context ("no status code", "no
/// colon in header") or empty. Message: the transport's own text for what happened; when it has
/// none, a fixed text for the number (empty for numbers outside the table).
class WinHttpError : public HttpError {
 public:
  explicit WinHttpError(int error_number, std::u16string detail = {}, std::u16string message = {});
  static constexpr std::u16string_view kClassName = u"WinHttpError";
  std::u16string_view class_name() const override { return kClassName; }
  int error_number() const { return error_number_; }

 protected:
  void fill_code(std::u16string& code) const override;
  void fill_message(std::u16string& message) const override;

 private:
  int error_number_;
};

/// No byte moved for the client's time-out.
class HttpTimeout : public HttpError {
 public:
  static constexpr std::u16string_view kClassName = u"HttpTimeout";
  std::u16string_view class_name() const override { return kClassName; }
};

/// The fifth redirect of one request.
class HttpTooManyRedirection : public HttpError {
 public:
  static constexpr std::u16string_view kClassName = u"HttpTooManyRedirection";
  std::u16string_view class_name() const override { return kClassName; }
};

/// An answer with a status the request cannot use (a download's other than 200, a redirect to
/// the service client); detail: the status in decimal.
class HttpUnexpectedResponse : public HttpError {
 public:
  explicit HttpUnexpectedResponse(std::int32_t status);
  static constexpr std::u16string_view kClassName = u"HttpUnexpectedResponse";
  std::u16string_view class_name() const override { return kClassName; }
  std::int32_t status() const { return status_; }

 private:
  std::int32_t status_;
};

/// Proxy authentication cannot be done. Codes "AuthRequired" (no credentials to be had) and
/// "UnsupportedAuthMethod" (the proxy asks for a scheme other than Basic).
class HttpProxyError : public HttpError {
 public:
  static constexpr std::u16string_view kAuthRequired = u"AuthRequired";
  static constexpr std::u16string_view kUnsupportedAuthMethod = u"UnsupportedAuthMethod";
  explicit HttpProxyError(std::u16string_view code) : HttpError(std::u16string(code)) {}
  static constexpr std::u16string_view kClassName = u"HttpProxyError";
  std::u16string_view class_name() const override { return kClassName; }

 protected:
  void fill_message(std::u16string& message) const override;
};

/// True when class_name is the name of one of the errors above (an HttpError, also one that
/// crossed threads as an ErrorHolder).
bool is_http_error_class(std::u16string_view class_name);

}  // namespace tovr::http
