/*
 * Sets up a QTextEdit as a read-only, selectable plain-text box whose height follows its text at a
 * given width. It can also route copying through a handler. When one is set, Ctrl+C and the
 * context menu's Copy call copy_selection, and the selection's mime data is empty, so the text
 * leaves only through the handler.
 */
#include "ui/markup/markup_edit_box.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <cmath>
#include <memory>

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

void MarkupEditBox::copy_selection() {
  const QString text = QTextDocumentFragment(textCursor()).toPlainText();
  // Only reached with a handler set; an empty selection calls nothing.
  if (!text.isEmpty()) copy_handler_(text);
}

void MarkupEditBox::keyPressEvent(QKeyEvent* event) {
  if (copy_handler_ && event->matches(QKeySequence::Copy)) {
    copy_selection();
    event->accept();
    return;
  }
  QTextEdit::keyPressEvent(event);
}

void MarkupEditBox::contextMenuEvent(QContextMenuEvent* event) {
  if (!copy_handler_) return QTextEdit::contextMenuEvent(event);
  std::unique_ptr<QMenu> menu(createStandardContextMenu(event->pos()));
  // The standard menu's Copy goes to the clipboard: it goes through the handler instead.
  for (QAction* action : menu->actions()) {
    if (action->objectName() != QLatin1String("edit-copy")) continue;
    // Dropping the action's existing connections removes the standard copy to the clipboard before
    // the handler's slot is attached.
    action->disconnect();
    connect(action, &QAction::triggered, this, &MarkupEditBox::copy_selection);
  }
  menu->exec(event->globalPos());
}

QMimeData* MarkupEditBox::createMimeDataFromSelection() const {
  // Empty mime data means drags and the primary selection carry no text.
  if (copy_handler_) return new QMimeData;
  return QTextEdit::createMimeDataFromSelection();
}

int MarkupEditBox::heightForWidth(int width) const {
  QTextDocument* doc = document();
  const int frame = 2 * frameWidth();
  const QMargins viewport = viewportMargins();
  const qreal old_width = doc->textWidth();
  // Measures by setting the document's text width to the space left inside frame and viewport
  // margins, never below 1. The old width is then restored, so the shown layout stays as it was.
  // Example: frameWidth 1 gives frame 2, so width 300 lays the text out at 298.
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
  // One line plus the frame, but never taller than maximumHeight.
  return QSize(line * 4, qMin(maximumHeight(), line + 2 * frameWidth()));
}

}  // namespace tovr::ui
