#pragma once
// The error answer of the service: a result code ("res_code") and a text for people ("res_mesg").
// Request handlers throw ApiError; the service turns it into an answer with HTTP status 200.
#include <string>
#include <string_view>

#include "core/errors.h"

namespace tovr::server {

/// Result codes of the service. docs/service-protocol.md lists when each one is answered.
namespace code {
inline constexpr std::u16string_view kOk = u"OK";
// Any request.
inline constexpr std::u16string_view kInvalidRequest = u"InvalidRequest";
inline constexpr std::u16string_view kParameterRequired = u"ParameterRequired";
inline constexpr std::u16string_view kNotFound = u"NotFound";
inline constexpr std::u16string_view kTooLarge = u"TooLarge";
inline constexpr std::u16string_view kInternalError = u"InternalError";
inline constexpr std::u16string_view kServerBusy = u"ServerBusy";
inline constexpr std::u16string_view kServiceStopping = u"ServiceStopping";
// Log-in, sign-up, token and the authenticated envelope.
inline constexpr std::u16string_view kInvalidUserAuth = u"InvalidUserAuth";
inline constexpr std::u16string_view kInvalidRequestTime = u"InvalidRequestTime";
inline constexpr std::u16string_view kTooManyAttempts = u"TooManyAttempts";
inline constexpr std::u16string_view kInvalidSession = u"InvalidSession";
inline constexpr std::u16string_view kUnknownService = u"UnknownService";
inline constexpr std::u16string_view kAuthRequired = u"AuthRequired";
inline constexpr std::u16string_view kInvalidToken = u"InvalidToken";
inline constexpr std::u16string_view kAccountExists = u"AccountExists";
inline constexpr std::u16string_view kInvalidUsername = u"InvalidUsername";
inline constexpr std::u16string_view kWeakPassword = u"WeakPassword";
// Sync, relay and id counters.
inline constexpr std::u16string_view kTimeout = u"Timeout";
inline constexpr std::u16string_view kSyncNotFound = u"SyncNotFound";
inline constexpr std::u16string_view kSyncEnded = u"SyncEnded";
inline constexpr std::u16string_view kTooManySyncs = u"TooManySyncs";
inline constexpr std::u16string_view kInvalidContext = u"InvalidContext";
inline constexpr std::u16string_view kUnknownCommand = u"UnknownCommand";
inline constexpr std::u16string_view kCopyChanged = u"CopyChanged";
inline constexpr std::u16string_view kIdsTaken = u"IdsTaken";
// Update check.
inline constexpr std::u16string_view kUnknownApplication = u"UnknownApplication";
inline constexpr std::u16string_view kNoUpdate = u"NoUpdate";
}  // namespace code

/// A failed request: code() is the "res_code", message() the "res_mesg".
class ApiError : public Exception {
 public:
  ApiError(std::u16string_view result_code, std::u16string_view message)
      : Exception(std::u16string(result_code), {}, std::u16string(message)) {}
  std::u16string_view class_name() const override { return u"ApiError"; }
};

/// A storage failure (the database could not be read or written); answered as "InternalError".
class StoreError : public Exception {
 public:
  explicit StoreError(std::u16string message) : Exception({}, {}, std::move(message)) {}
  std::u16string_view class_name() const override { return u"StoreError"; }
};

}  // namespace tovr::server
