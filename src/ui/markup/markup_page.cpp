/*
 * Finds the page's widgets by the Tag the renderer stores as a dynamic property, and measures how
 * tall the page wants to be. element_by_tag walks findChildren, which reaches every descendant,
 * not just direct children; edit_box and toggle narrow its result with qobject_cast, so a tagged
 * element of another widget type gives null. preferred_height unrolls a root ScrollViewer by
 * adding the margins of everything between it and the page to the content's height for the width
 * left over.
 */
#include "ui/markup/markup_page.h"

#include <QAbstractButton>
#include <QLayout>
#include <QScrollArea>

#include "ui/markup/markup_edit_box.h"

namespace tovr::ui {

namespace {

// Must be the same name the renderer sets in finish and build_picture_button, or no lookup here
// finds anything.
const char* const kTagProperty = "markupTag";

}  // namespace

MarkupPage::MarkupPage(QWidget* parent) : MarkupPanel(parent) {}

QWidget* MarkupPage::element_by_tag(const QString& tag) const {
  for (QWidget* widget : findChildren<QWidget*>()) {
    // The first match in findChildren order wins, so a later element with the same Tag, even in
    // another case, is never returned.
    if (widget->property(kTagProperty).toString().compare(tag, Qt::CaseInsensitive) == 0) {
      return widget;
    }
  }
  return nullptr;
}

MarkupEditBox* MarkupPage::edit_box(const QString& tag) const {
  return qobject_cast<MarkupEditBox*>(element_by_tag(tag));
}

QAbstractButton* MarkupPage::toggle(const QString& tag) const {
  return qobject_cast<QAbstractButton*>(element_by_tag(tag));
}

int MarkupPage::preferred_height(int width) const {
  // No root ScrollViewer (or one without content): the page's own layout already gives the full
  // height.
  if (!root_scroll_area_ || !root_scroll_area_->widget()) {
    if (hasHeightForWidth()) return heightForWidth(width);
    return sizeHint().height();
  }
  // Everything around the scrolled content keeps its size; the content gets its full height.
  QMargins around = root_scroll_area_->contentsMargins();
  // Climbs from the scroll area's parent up to and including the page, adding each widget's and
  // its layout's contents margins on the way.
  for (const QWidget* w = root_scroll_area_->parentWidget(); w; w = w->parentWidget()) {
    around += w->contentsMargins();
    if (w->layout()) around += w->layout()->contentsMargins();
    if (w == this) break;
  }
  QWidget* content = root_scroll_area_->widget();
  // Example: one panel between area and page with 8 on each side, page and area with none: width
  // 300 gives content width 284 and a result of content height plus 16.
  const int content_width = width - around.left() - around.right();
  const int content_height = content->hasHeightForWidth() ? content->heightForWidth(content_width)
                                                          : content->sizeHint().height();
  return content_height + around.top() + around.bottom();
}

}  // namespace tovr::ui
