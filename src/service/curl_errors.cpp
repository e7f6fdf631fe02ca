/*
 * Translates libcurl result codes into the HTTP client's error numbers. It builds the WinHttpError
 * for a failed transfer from libcurl's own text, and picks out the numbers that mean the server
 * could not be reached.
 */
#include "service/curl_errors.h"

#include "core/text.h"

namespace tovr::http {

int error_number_for(CURLcode code) {
  // Only the codes listed get their own number; every other code becomes kInternal.
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return error_code::kTimeout;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return error_code::kNameNotResolved;
    case CURLE_COULDNT_CONNECT:
      return error_code::kCannotConnect;
    case CURLE_UNSUPPORTED_PROTOCOL:  // during a response: a status line that is not HTTP/1.x
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_GOT_NOTHING:
    case CURLE_BAD_CONTENT_ENCODING:
      return error_code::kBadResponse;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      return error_code::kInvalidCertificate;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_USE_SSL_FAILED:
      return error_code::kSecureChannel;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return error_code::kConnectionAborted;
    case CURLE_URL_MALFORMAT:
      return error_code::kInvalidUrl;
    case CURLE_ABORTED_BY_CALLBACK:
      return error_code::kCanceled;
    default:
      return error_code::kInternal;
  }
}

WinHttpError transport_error(CURLcode code, const char* error_buffer, bool saw_status_line) {
  // Out of memory is thrown before anything is allocated for a message.
  if (code == CURLE_OUT_OF_MEMORY) throw OutOfMemory();
  const int number = error_number_for(code);
  // An error buffer whose first byte is 0 holds nothing from libcurl, so the code's generic
  // description is used instead.
  std::u16string message =
      from_system_utf8(error_buffer && *error_buffer ? error_buffer : curl_easy_strerror(code));
  // Trailing CR and LF are stripped so the message ends without a line break.
  while (!message.empty() && (message.back() == u'\n' || message.back() == u'\r'))
    message.pop_back();
  std::u16string detail;
  // The detail is set only for a bad response that arrived before any status line; every other
  // error has an empty detail.
  if (number == error_code::kBadResponse && !saw_status_line) detail = u"no status code";
  return WinHttpError(number, std::move(detail), std::move(message));
}

// Only time-outs, unresolved names and refused connections count; TLS, certificate and
// aborted-connection errors leave the network state alone.
bool marks_network_down(int error_number) {
  return error_number == error_code::kTimeout || error_number == error_code::kNameNotResolved ||
         error_number == error_code::kCannotConnect;
}

}  // namespace tovr::http
