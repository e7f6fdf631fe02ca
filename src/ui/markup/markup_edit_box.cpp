#include "ui/markup/markup_edit_box.h"

#include <QTextDocument>
#include <cmath>

namespace tovr::ui {

MarkupEditBox::MarkupEditBox(QWidget* parent) : QTextEdit(parent) {
  setReadOnly(true);
  setAcceptRichText(false);
  setUndoRedoEnabled(false);
  setTabChangesFocus(true);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void MarkupEditBox::set_text(const QString& text) {
  setPlainText(text);
  updateGeometry();
}

int MarkupEditBox::heightForWidth(int width) const {
  QTextDocument* doc = document();
  const int frame = 2 * frameWidth();
  const QMargins viewport = viewportMargins();
  const qreal old_width = doc->textWidth();
  doc->setTextWidth(qMax(1, width - frame - viewport.left() - viewport.right()));
  const int height = static_cast<int>(std::ceil(doc->size().height())) + frame + viewport.top() +
                     viewport.bottom();
  doc->setTextWidth(old_width);
  return qMin(height, maximumHeight());
}

QSize MarkupEditBox::sizeHint() const {
  const int width = QTextEdit::sizeHint().width();
  return QSize(width, heightForWidth(width));
}

QSize MarkupEditBox::minimumSizeHint() const {
  const int line = fontMetrics().lineSpacing();
  return QSize(line * 4, qMin(maximumHeight(), line + 2 * frameWidth()));
}

}  // namespace tovr::ui
