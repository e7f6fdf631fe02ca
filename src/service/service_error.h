#pragma once
// An error answered by the account service itself.
#include <string>

#include "core/errors.h"
#include "core/json.h"

namespace tovr::service {

/// The service answered a request with a result code the client does not handle itself.
/// Code: the answer's "res_code"; message: its "res_mesg" (the service's own text for the user,
/// empty when absent); no detail.
class ServiceError : public Exception {
 public:
  explicit ServiceError(const JsonObject& answer)
      : Exception(answer.get_text(u"res_code"), {}, answer.get_text(u"res_mesg")) {}
  std::u16string_view class_name() const override { return u"ServiceError"; }
};

}  // namespace tovr::service
