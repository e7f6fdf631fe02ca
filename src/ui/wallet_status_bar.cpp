/*
 * Builds the status bar with a stretching label as its first pane for the record count. After the
 * normal status bar painting, it draws a dividing line along the top edge in the palette's mid
 * colour.
 */
#include "ui/wallet_status_bar.h"

#include <QLabel>
#include <QPainter>

namespace tovr::ui {

CWalletStatusBar::CWalletStatusBar(QWidget* parent) : QStatusBar(parent) {
  setObjectName(QStringLiteral("statusBar"));
  setAccessibleName(QStringLiteral("Status"));
  count_ = new QLabel(this);
  count_->setObjectName(QStringLiteral("recordCount"));
  count_->setAccessibleName(QStringLiteral("Record count"));
  // The label gets one average character width of space on each side, so the gap follows the font.
  const int margin = fontMetrics().averageCharWidth();
  count_->setContentsMargins(margin, 0, margin, 0);
  addWidget(count_, 1);
}

void CWalletStatusBar::set_count_text(const QString& text) { count_->setText(text); }

QString CWalletStatusBar::count_text() const { return count_->text(); }

void CWalletStatusBar::paintEvent(QPaintEvent* event) {
  // The base painting comes first so that the line is drawn over it.
  QStatusBar::paintEvent(event);
  // A line along the top parts the status bar from the panes.
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::Mid));
  painter.drawLine(0, 0, width(), 0);
}

}  // namespace tovr::ui
