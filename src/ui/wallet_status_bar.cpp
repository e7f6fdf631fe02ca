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
  const int margin = fontMetrics().averageCharWidth();
  count_->setContentsMargins(margin, 0, margin, 0);
  addWidget(count_, 1);
  clipboard_ = new QLabel(this);
  clipboard_->setObjectName(QStringLiteral("clipboardCountdown"));
  clipboard_->setAccessibleName(QStringLiteral("Clipboard"));
  clipboard_->setContentsMargins(margin, 0, margin, 0);
  addPermanentWidget(clipboard_);
  clipboard_->hide();
}

void CWalletStatusBar::set_clipboard_countdown(const QString& label, qint64 seconds_left) {
  const QString left = seconds_left == 1 ? tr("1 second") : tr("%1 seconds").arg(seconds_left);
  clipboard_->setText(tr("%1 copied: the clipboard is cleared in %2").arg(label, left));
  clipboard_->show();
}

void CWalletStatusBar::hide_clipboard_countdown() {
  clipboard_->clear();
  clipboard_->hide();
}

QString CWalletStatusBar::clipboard_text() const { return clipboard_->text(); }

void CWalletStatusBar::set_count_text(const QString& text) { count_->setText(text); }

QString CWalletStatusBar::count_text() const { return count_->text(); }

void CWalletStatusBar::paintEvent(QPaintEvent* event) {
  QStatusBar::paintEvent(event);
  // A line along the top parts the status bar from the panes.
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::Mid));
  painter.drawLine(0, 0, width(), 0);
}

}  // namespace tovr::ui
