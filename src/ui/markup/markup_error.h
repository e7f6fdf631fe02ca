#pragma once
// The markup renderer's error.
#include <string>

#include "core/errors.h"

namespace tovr::ui {

/// Markup that cannot be rendered. Codes: "InvalidMarkup" (not well-formed XML, or a document
/// type declaration), "UnknownElement", "UnknownAttribute", "InvalidValue" (an attribute value
/// that does not parse), "MisplacedElement" (an element, text or property element where it is
/// not allowed, or too many children). The detail names the line and the offending name or value.
class MarkupError : public Exception {
 public:
  MarkupError(std::u16string code, std::u16string detail)
      : Exception(std::move(code), std::move(detail)) {}
  std::u16string_view class_name() const override { return u"MarkupError"; }

 protected:
  void fill_message(std::u16string& message) const override;
};

}  // namespace tovr::ui
