/*
 * Fills in the code and message of the HTTP client's errors and recognizes their class names.
 * WinHttpError turns its number into the code in decimal and, when it has no message, takes a
 * fixed text from a table keyed by that number. HttpProxyError picks its text by code, and
 * HttpUnexpectedResponse carries the status as its detail.
 */
#include "service/http_errors.h"

#include "core/text.h"

namespace tovr::http {

WinHttpError::WinHttpError(int error_number, std::u16string detail, std::u16string message)
    : HttpError({}, std::move(detail), std::move(message)), error_number_(error_number) {}

void WinHttpError::fill_code(std::u16string& code) const {
  code = to_decimal_signed(error_number_);
}

void WinHttpError::fill_message(std::u16string& message) const {
  // A message already present, the transport's own text, is kept as it is.
  if (!message.empty()) return;
  struct Entry {
    int number;
    std::u16string_view text;
  };
  static constexpr Entry kTexts[] = {
      {error_code::kTimeout, u"The operation timed out"},
      {error_code::kInternal, u"An internal error occurred in the HTTP transport"},
      {error_code::kInvalidUrl, u"The URL is invalid"},
      {error_code::kNameNotResolved, u"The server name or address could not be resolved"},
      {error_code::kCanceled, u"The operation was canceled"},
      {error_code::kCannotConnect, u"A connection with the server could not be established"},
      {error_code::kConnectionAborted, u"The connection with the server was terminated"},
      {error_code::kInvalidCertificate, u"The server's certificate is not trusted"},
      {error_code::kBadResponse, u"The server returned an invalid or unrecognized response"},
      {error_code::kSecureChannel, u"A secure connection with the server could not be made"},
  };
  // A number missing from the table leaves the message empty.
  for (const auto& e : kTexts)
    if (e.number == error_number_) {
      message = e.text;
      return;
    }
}

// The code stays empty and the status becomes the detail, so 404 gives detail "404".
HttpUnexpectedResponse::HttpUnexpectedResponse(std::int32_t status)
    : HttpError({}, to_decimal_signed(status)), status_(status) {}

void HttpProxyError::fill_message(std::u16string& message) const {
  const std::u16string& c = code();
  // Any other code leaves the message untouched.
  if (c == kAuthRequired)
    message = u"Proxy authentication failed. Please check your proxy settings.";
  else if (c == kUnsupportedAuthMethod)
    message = u"Unsupported proxy authentication";
}

bool is_http_error_class(std::u16string_view class_name) {
  // The comparison is exact and case-sensitive against these six names only.
  for (std::u16string_view name : {HttpError::kClassName, WinHttpError::kClassName,
                                   HttpTimeout::kClassName, HttpTooManyRedirection::kClassName,
                                   HttpUnexpectedResponse::kClassName, HttpProxyError::kClassName})
    if (class_name == name) return true;
  return false;
}

}  // namespace tovr::http
