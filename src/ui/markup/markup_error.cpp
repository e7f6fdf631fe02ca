#include "ui/markup/markup_error.h"

namespace tovr::ui {

void MarkupError::fill_message(std::u16string& message) const {
  static constexpr struct {
    std::u16string_view code;
    std::u16string_view message;
  } kMessages[] = {
      {u"InvalidMarkup", u"The markup is not well-formed"},
      {u"UnknownElement", u"The markup holds an element the renderer does not know"},
      {u"UnknownAttribute", u"The markup holds an attribute the renderer does not know"},
      {u"InvalidValue", u"The markup holds an attribute value that cannot be read"},
      {u"MisplacedElement", u"The markup holds an element where it is not allowed"},
  };
  for (const auto& entry : kMessages) {
    if (code() == entry.code) {
      // The loop stops at the first matching code; a code missing from the table leaves message
      // untouched.
      message = entry.message;
      return;
    }
  }
}

}  // namespace tovr::ui
