/*
 * Draws the sign-up banner centred in the widget, with a bold title and an underlined link text
 * placed inside the banner's free text area, plus a dotted frame while the widget has the focus.
 * Mouse moves switch to a pointing-hand cursor only over the banner, and leaving the widget
 * restores the inherited cursor. A left click on the banner, or Return, Enter or Space, goes
 * through open_page, which only emits sign_up_requested with the page given at construction.
 */
#include "ui/ad_view.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "ui/artwork.h"

namespace tovr::ui {

namespace {

const QString kBanner = QStringLiteral(":/icons/banner/sign-up.svg");
const QSize kBannerSize(200, 100);
// The part of the banner left free for the text, in banner coordinates.
const QRect kTextArea(100, 18, 94, 64);
const QColor kText(0x1b, 0x3a, 0x66);
const QColor kLink(0x1b, 0x57, 0xb8);

}  // namespace

CAdView::CAdView(QUrl sign_up_page, QWidget* parent)
    : QWidget(parent), page_(std::move(sign_up_page)) {
  setObjectName(QStringLiteral("SignUpBanner"));
  setAccessibleName(QStringLiteral("Sign up"));
  setAccessibleDescription(tr("Create an account to sync your wallet with your other devices"));
  setToolTip(tr("Create a free account to keep your wallet in sync on all your devices"));
  setMouseTracking(true);
  setFocusPolicy(Qt::TabFocus);
}

QRect CAdView::banner_rect() const {
  // Integer division centres the banner: a 300×140 view puts its top-left at (50, 20), and a view
  // narrower than 200 pixels gives a negative x, so the banner is clipped on both sides.
  return QRect(QPoint((width() - kBannerSize.width()) / 2, (height() - kBannerSize.height()) / 2),
               kBannerSize);
}

QSize CAdView::sizeHint() const { return kBannerSize; }
// The minimum matches the preferred size, so a layout that respects minimum size hints keeps the
// whole banner visible.
QSize CAdView::minimumSizeHint() const { return kBannerSize; }

void CAdView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect banner = banner_rect();
  // The picture is rendered again at the current pixel density on each paint; a missing picture
  // leaves a blank area, but the texts below are still drawn.
  painter.drawPixmap(banner.topLeft(), artwork_pixmap(kBanner, kBannerSize, devicePixelRatioF()));

  QFont heading = font();
  heading.setBold(true);
  // kTextArea is given in banner coordinates; with the banner at (50, 20) it becomes the 94×64
  // rectangle at (150, 38).
  const QRect text_area = kTextArea.translated(banner.topLeft());
  painter.setFont(heading);
  painter.setPen(kText);
  const QString title = tr("Sync all your devices");
  painter.drawText(text_area, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, title);
  // The wrapped title's height is measured so that the link starts below it: a two-line title 30
  // pixels tall puts the link text 34 pixels below the top of the text area.
  const QRect title_rect = painter.boundingRect(text_area, Qt::AlignLeft | Qt::TextWordWrap, title);
  QFont link = font();
  link.setUnderline(true);
  painter.setFont(link);
  painter.setPen(kLink);
  painter.drawText(text_area.adjusted(0, title_rect.height() + 4, 0, 0),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, tr("Sign up free"));
  if (hasFocus()) {
    painter.setPen(QPen(palette().highlight(), 1, Qt::DotLine));
    // A 1-pixel inset keeps the dotted, rounded frame inside the banner's own area.
    painter.drawRoundedRect(banner.adjusted(1, 1, -2, -2), 8, 8);
  }
}

void CAdView::mouseMoveEvent(QMouseEvent* event) {
  // The event position and banner_rect are both in widget coordinates, so the hand cursor shows
  // only over the banner.
  const bool over = banner_rect().contains(event->position().toPoint());
  setCursor(over ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void CAdView::leaveEvent(QEvent*) { unsetCursor(); }

void CAdView::mousePressEvent(QMouseEvent* event) {
  // Only the left button counts, and only inside the banner; a press beside it is ignored.
  if (event->button() == Qt::LeftButton && banner_rect().contains(event->position().toPoint()))
    open_page();
}

void CAdView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
      event->key() == Qt::Key_Space) {
    open_page();
    return;
  }
  // Any other key goes to QWidget, so the focus can still leave by Tab.
  QWidget::keyPressEvent(event);
}

// The view opens nothing itself; the owner connected to the signal does.
void CAdView::open_page() { emit sign_up_requested(page_); }

}  // namespace tovr::ui
