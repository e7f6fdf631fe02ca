#pragma once
// What the account service answers: every answer carries a result code ("res_code") and a text
// for people ("res_mesg"); the codes the client acts on are named here. An answer the client
// does not handle itself becomes a ServiceError.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/errors.h"
#include "core/json.h"

namespace tovr::service {

/// The keys of the result in every answer.
inline constexpr std::u16string_view kResultCodeKey = u"res_code";
inline constexpr std::u16string_view kResultMessageKey = u"res_mesg";

/// The service's result codes that the client tells apart (docs/service-protocol.md lists all).
namespace result_code {
inline constexpr std::u16string_view kOk = u"OK";
inline constexpr std::u16string_view kInvalidToken = u"InvalidToken";
inline constexpr std::u16string_view kAuthRequired = u"AuthRequired";
inline constexpr std::u16string_view kInvalidSession = u"InvalidSession";
inline constexpr std::u16string_view kInvalidUserAuth = u"InvalidUserAuth";
inline constexpr std::u16string_view kInvalidRequestTime = u"InvalidRequestTime";
inline constexpr std::u16string_view kServerMessage = u"ServerMessage";
/// No other device asked for a device sync in time.
inline constexpr std::u16string_view kTimeout = u"Timeout";
/// The update check: nothing is published, so nothing newer than any version.
inline constexpr std::u16string_view kNoUpdate = u"NoUpdate";
}  // namespace result_code

/// The result code of an answer ("" when it has none).
inline std::u16string result_code_of(const JsonObject& answer) {
  return answer.get_text(kResultCodeKey);
}

/// True for an answer with HTTP status 200 and result code "OK".
inline bool answered_ok(std::int32_t status, const JsonObject& answer) {
  return status == 200 && result_code_of(answer) == result_code::kOk;
}

/// The service answered a request with a result code the client does not handle itself.
/// Code: the answer's "res_code"; message: its "res_mesg" (the service's own text for the user,
/// empty when absent); no detail.
class ServiceError : public Exception {
 public:
  static constexpr std::u16string_view kClassName = u"ServiceError";
  explicit ServiceError(const JsonObject& answer)
      : Exception(result_code_of(answer), {}, answer.get_text(kResultMessageKey)) {}
  std::u16string_view class_name() const override { return kClassName; }
};

}  // namespace tovr::service
