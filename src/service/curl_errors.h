#pragma once
// How libcurl's result codes become the HTTP client's errors. Internal to the service library.
#include <curl/curl.h>

#include "service/http_errors.h"

namespace tovr::http {

/// The WinHttpError number for a libcurl result: time-out 12002, name not resolved 12007,
/// cannot connect 12029, answer that is not HTTP 12152, certificate 12045, TLS 12157, broken
/// connection 12030, malformed URL 12005, aborted 12017; anything else 12004.
int error_number_for(CURLcode code);

/// The error for a failed transfer; the message is libcurl's own text (its error buffer when it
/// wrote one, else the code's description). A bad answer before any status line gets the detail
/// "no status code". CURLE_OUT_OF_MEMORY throws OutOfMemory instead of returning.
WinHttpError transport_error(CURLcode code, const char* error_buffer, bool saw_status_line);

/// True for the numbers that mean the network (or the server) cannot be reached.
bool marks_network_down(int error_number);

}  // namespace tovr::http
