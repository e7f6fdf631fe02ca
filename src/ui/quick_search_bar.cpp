/*
 * Sets up the toolbar's search line edit: a leading magnifier icon, a trailing clear action shown
 * only while there is text, and a fixed width of about 26 average characters. Each textChanged is
 * passed on as search_text_changed, so clearing by button, by Escape or by a program is reported
 * like typing.
 */
#include "ui/quick_search_bar.h"

#include <QAction>
#include <QKeyEvent>

#include "ui/artwork.h"

namespace tovr::ui {

namespace {
// Room for about this many characters: the width of the search box beside the toolbar.
constexpr int kWidthInCharacters = 26;
}  // namespace

CQuickSearchBar::CQuickSearchBar(QWidget* parent) : QLineEdit(parent) {
  setObjectName(QStringLiteral("quickSearch"));
  setAccessibleName(QStringLiteral("Search"));
  setPlaceholderText(tr("Search"));
  setToolTip(tr("Type to find records by name, field values, notes or tags (Ctrl+F)"));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // The magnifier is only an icon; nothing is connected to it.
  addAction(artwork_icon(QStringLiteral(":/icons/search/find.svg")), QLineEdit::LeadingPosition);
  clear_action_ = addAction(artwork_icon(QStringLiteral(":/icons/search/clear.svg")),
                            QLineEdit::TrailingPosition);
  clear_action_->setToolTip(tr("Clear the search"));
  // Hidden at start, since the box starts empty.
  clear_action_->setVisible(false);
  connect(clear_action_, &QAction::triggered, this, &CQuickSearchBar::empty);
  // The clear action's visibility and the signal both follow every text change.
  connect(this, &QLineEdit::textChanged, this, [this](const QString& text) {
    clear_action_->setVisible(!text.isEmpty());
    emit search_text_changed(text);
  });
}

void CQuickSearchBar::focus_and_select() {
  setFocus(Qt::ShortcutFocusReason);
  selectAll();
}

void CQuickSearchBar::empty() { clear(); }

QSize CQuickSearchBar::sizeHint() const {
  QSize size = QLineEdit::sizeHint();
  // Only the width is replaced; the height stays QLineEdit's own.
  size.setWidth(fontMetrics().averageCharWidth() * kWidthInCharacters);
  return size;
}

void CQuickSearchBar::keyPressEvent(QKeyEvent* event) {
  // Escape with text only empties it; with no text the key goes on to QLineEdit.
  if (event->key() == Qt::Key_Escape && !text().isEmpty()) {
    empty();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

}  // namespace tovr::ui
