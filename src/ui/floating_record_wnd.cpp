/*
 * Runs the floating record window: a frameless, always-on-top tool window that shows one record
 * through a RecordViewContent in its Floating look, with a size grip in the corner and a
 * right-click menu. open_selected reads the selected record, masks it, fits the height, moves the
 * window onto a monitor and shows it. reload reads the same id again with the current masked flag,
 * and clear hides the window and drops the content. The mask button's request comes back to this
 * window as a posted message; customEvent flips masked_ and rebuilds, and every rebuild lays out
 * the header, fields and grip again through place_parts.
 */
#include "ui/floating_record_wnd.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSizeGrip>
#include <QWindow>
#include <algorithm>

#include "app/wallet_event.h"
#include "app/window_ids.h"
#include "ui/artwork.h"
#include "ui/record_view_content.h"
#include "ui/record_view_part.h"

namespace tovr::ui {

namespace {

namespace command = app::command;
namespace message = app::message;
using app::RecordViewCommand;

const QColor kBackground(51, 51, 51);
const QColor kBorder(90, 90, 90);
const QString kGripPicture = QStringLiteral(":/forms/grip.svg");
constexpr int kBorderWidth = 1;
// The lowest opacity in percent that the constructor and set_opacity accept, so a stored 5 becomes
// 10 and the window never turns invisible.
constexpr int kMinimumOpacity = 10;

// The size grip in the bottom-right corner, drawn with the window's own picture.
class Grip : public QSizeGrip {
 public:
  // The fixed size must equal kGripSize because place_parts puts the grip kGripSize pixels in from
  // the bottom-right inner corner.
  explicit Grip(QWidget* parent) : QSizeGrip(parent) {
    setFixedSize(CFloatingRecordWnd::kGripSize, CFloatingRecordWnd::kGripSize);
    setAccessibleName(QStringLiteral("Resize"));
  }

 protected:
  // Draws the artwork grip at the grip's size and device pixel ratio in place of the style's own
  // grip.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.drawPixmap(0, 0, artwork_pixmap(kGripPicture, size(), devicePixelRatioF()));
  }
};

// Each screen's available geometry, which leaves out areas the desktop reserves. The list is empty
// when there are no screens, and both callers check for that.
QList<QRect> monitor_areas() {
  QList<QRect> areas;
  for (const QScreen* screen : QGuiApplication::screens()) areas << screen->availableGeometry();
  return areas;
}

}  // namespace

// Left and top win over right and bottom. For a monitor at 0,0 of 1920x1080 and a window at x
// 1800, 300 wide, left = max(0, min(1800, 1620)) = 1620. A window 2000 wide gives max(0, -80) = 0.
QRect keep_on_monitor(const QRect& window, const QRect& monitor) {
  const int right = monitor.x() + monitor.width();
  const int bottom = monitor.y() + monitor.height();
  const int left = std::max(monitor.x(), std::min(window.x(), right - window.width()));
  const int top = std::max(monitor.y(), std::min(window.y(), bottom - window.height()));
  return QRect(QPoint(left, top), window.size());
}

// The first pass keeps the largest overlap area, computed in qint64 so that big rectangles cannot
// overflow. The comparison is strict, so on a tie the earlier monitor wins. With an empty list the
// result is a null QRect.
QRect nearest_monitor(const QRect& window, const QList<QRect>& monitors) {
  QRect best;
  qint64 best_overlap = 0;
  for (const QRect& monitor : monitors) {
    const QRect overlap = monitor.intersected(window);
    const qint64 area = qint64(overlap.width()) * overlap.height();
    if (!overlap.isEmpty() && area > best_overlap) {
      best_overlap = area;
      best = monitor;
    }
  }
  if (best_overlap > 0) return best;
  const QPoint centre = window.center();
  qint64 best_distance = -1;
  for (const QRect& monitor : monitors) {
    // Distance from the centre to the nearest point of the monitor.
    const qint64 dx = std::max({monitor.left() - centre.x(), 0, centre.x() - monitor.right()});
    const qint64 dy = std::max({monitor.top() - centre.y(), 0, centre.y() - monitor.bottom()});
    const qint64 distance = dx * dx + dy * dy;
    // best_distance starts at -1, so the first monitor is always taken. Distances are compared
    // squared, and a tie keeps the earlier monitor.
    if (best_distance < 0 || distance < best_distance) {
      best_distance = distance;
      best = monitor;
    }
  }
  return best;
}

// There is no parent, so this is a top-level window; the content and the grip are its children and
// are deleted with it.
CFloatingRecordWnd::CFloatingRecordWnd(app::Settings& settings, ClipboardService& clipboard)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      settings_(settings),
      content_(new RecordViewContent(RecordViewLook::Floating, clipboard, this)),
      grip_(new Grip(this)) {
  setObjectName(QStringLiteral("floatingRecordWindow"));
  setWindowTitle(QStringLiteral("Popup view - Tovrin Wallet"));
  setAccessibleName(QStringLiteral("Popup view"));
  setFocusPolicy(Qt::StrongFocus);
  setMinimumSize(kMinimumWidth, kMinimumHeight);
  QPalette dark = palette();
  dark.setColor(QPalette::Window, kBackground);
  setPalette(dark);
  // The width comes from the settings but never goes below the minimum. The height always starts
  // at kFirstHeight until open_selected fits it to a record.
  resize(std::max(settings_.floating_width, kMinimumWidth), kFirstHeight);
  // A stored position is used only when both coordinates are set. Otherwise the window is centred
  // on the primary screen's available area, and with no primary screen it keeps the default
  // position.
  if (settings_.floating_pos_x != app::kCentred && settings_.floating_pos_y != app::kCentred) {
    move(settings_.floating_pos_x, settings_.floating_pos_y);
  } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
  }
  // A stored 150 becomes 100 and a stored 0 becomes 10, and setWindowOpacity takes the fraction
  // 0.1 to 1.0.
  opacity_ = std::clamp(settings_.floating_transparency, kMinimumOpacity, 100);
  setWindowOpacity(opacity_ / 100.0);
  build_menu();

  // Only these two commands are acted on here; any other command from the content is ignored by
  // this window.
  connect(content_, &RecordViewContent::command_requested, this, [this](RecordViewCommand c) {
    if (c == RecordViewCommand::CloseFloating) hide();
    // Posted: the button that asks is on the page the rebuild replaces.
    if (c == RecordViewCommand::ToggleMask) app::post_message(this, message::kToggleMask);
  });
  // A rebuild (after a mask toggle) lays the pages out again at the current size. It does not fit
  // the height again.
  connect(content_, &RecordViewContent::rebuilt, this, &CFloatingRecordWnd::place_parts);
  // A monitor added or removed (the display changed): back onto one that is there.
  connect(qGuiApp, &QGuiApplication::screenRemoved, this, [this] {
    // A hidden window is left where it is; open_selected calls keep_on_screen before it shows the
    // window.
    if (isVisible()) keep_on_screen();
  });
}

CFloatingRecordWnd::~CFloatingRecordWnd() = default;

// An action's percent is ten times its offset from kOpacity10 plus one: kOpacity10 gives 10 and
// the id nine after it gives 100, labelled Opaque. The percent is kept in the action's data so
// that contextMenuEvent can check the matching entry, and the exclusive group keeps one check at
// most.
void CFloatingRecordWnd::build_menu() {
  menu_ = new QMenu(this);
  QMenu* opacity = menu_->addMenu(tr("&Opacity"));
  opacity_group_ = new QActionGroup(this);
  for (int id = command::kOpacity10; id <= command::kOpaque; ++id) {
    const int percent = (id - command::kOpacity10 + 1) * 10;
    QAction* action = opacity->addAction(percent == 100 ? tr("&Opaque") : tr("&%1%").arg(percent));
    action->setCheckable(true);
    action->setData(percent);
    opacity_group_->addAction(action);
    connect(action, &QAction::triggered, this, [this, percent] { set_opacity(percent); });
  }
  // Close hides the window like every other closing path here. hide() does not send a close event,
  // so closeEvent and store_settings do not run.
  QAction* close = menu_->addAction(tr("&Close"));
  connect(close, &QAction::triggered, this, &QWidget::hide);
}

// When the read fails, the function returns before record_id_ or the masked flag changes.
bool CFloatingRecordWnd::open_selected(app::CTovrinWalletDoc& doc) {
  std::optional<app::RecordViewData> record = read_record_view_data(doc, doc.selected_record());
  if (!record) return false;
  record_id_ = doc.selected_record();
  // Every opening shows the values masked, whatever the window showed before.
  masked_ = true;
  content_->show_record(std::move(*record), masked_);
  // The order matters: the content must hold the record before fit_height can ask for its
  // preferred heights, and the final height decides where keep_on_screen has to move the window.
  fit_height();
  keep_on_screen();
  show();
  raise();
  return true;
}

// Reads record_id_, not the current selection, so the window keeps showing the record it was
// opened on.
bool CFloatingRecordWnd::reload(app::CTovrinWalletDoc& doc) {
  std::optional<app::RecordViewData> record = read_record_view_data(doc, record_id_);
  if (!record) {
    clear();
    return false;
  }
  content_->show_record(std::move(*record), masked_);
  return true;
}

// record_id_ stays unchanged so that a later reload can bring the same record back; the next
// showing starts masked.
void CFloatingRecordWnd::clear() {
  hide();
  masked_ = true;
  content_->clear();
}

// Writes the settings at once; store_settings writes the same value again when the window closes.
void CFloatingRecordWnd::set_opacity(int percent) {
  opacity_ = std::clamp(percent, kMinimumOpacity, 100);
  setWindowOpacity(opacity_ / 100.0);
  settings_.floating_transparency = opacity_;
}

// The window is frameless, so geometry() is the whole window. It is moved only when the top-left
// corner actually changes.
void CFloatingRecordWnd::keep_on_screen() {
  const QList<QRect> monitors = monitor_areas();
  if (monitors.isEmpty()) return;
  const QRect frame = geometry();
  const QRect placed = keep_on_monitor(frame, nearest_monitor(frame, monitors));
  if (placed.topLeft() != frame.topLeft()) move(placed.topLeft());
}

// The height is not stored, because every opening fits it to the record.
void CFloatingRecordWnd::store_settings() {
  settings_.floating_pos_x = x();
  settings_.floating_pos_y = y();
  settings_.floating_width = width();
  settings_.floating_transparency = opacity_;
}

// Example: at width 282, inner is 280; a header of 60 and fields of 1500, capped at 1024, give 60
// + 1024 + 16 + 2 = 1102. On a monitor area 1040 high that becomes 1040, and the result is never
// less than 202.
void CFloatingRecordWnd::fit_height() {
  const int inner = width() - 2 * kBorderWidth;
  const int header = content_->header()->preferred_height(inner);
  const int fields = std::min(content_->fields()->preferred_height(inner), kMaximumFieldsHeight);
  int wanted = header + fields + 16 + 2 * kBorderWidth;
  const QList<QRect> monitors = monitor_areas();
  if (!monitors.isEmpty())
    wanted = std::min(wanted, nearest_monitor(geometry(), monitors).height());
  resize(width(), std::max(wanted, kMinimumHeight));
  // Called directly so that the parts follow the new preferred heights even when resize leaves the
  // size unchanged.
  place_parts();
}

// At 282x402, inner is 280x400 at 1,1. A header of 60 puts the fields at y 61 with height 400 - 60
// - 14 = 326, and the grip at 267,387. The grip is raised so that it stays above the fields it
// overlaps.
void CFloatingRecordWnd::place_parts() {
  const QRect inner = rect().adjusted(kBorderWidth, kBorderWidth, -kBorderWidth, -kBorderWidth);
  const int header = std::min(inner.height(), content_->header()->preferred_height(inner.width()));
  content_->header()->setGeometry(inner.x(), inner.y(), inner.width(), header);
  content_->fields()->setGeometry(inner.x(), inner.y() + header, inner.width(),
                                  std::max(0, inner.height() - header - kGripSize));
  grip_->move(inner.right() + 1 - kGripSize, inner.bottom() + 1 - kGripSize);
  grip_->raise();
}

// Lays out the parts again after every resize, including drags of the grip.
void CFloatingRecordWnd::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place_parts();
}

// The rectangle is shrunk by one pixel on the right and bottom because a one-pixel outline is
// drawn at x + width; without that, those two edges would fall outside the widget.
void CFloatingRecordWnd::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), kBackground);
  painter.setPen(kBorder);
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

// The toggle does nothing when there is no record, for example after clear(). Other custom events
// go to the base class.
void CFloatingRecordWnd::customEvent(QEvent* event) {
  if (event->type() == app::WalletEvent::type() &&
      static_cast<app::WalletEvent*>(event)->is_message(message::kToggleMask)) {
    if (!content_->has_record()) return;
    masked_ = !masked_;
    content_->rebuild(masked_);
    return;
  }
  QWidget::customEvent(event);
}

void CFloatingRecordWnd::mousePressEvent(QMouseEvent* event) {
  // The header's bar, where no button is, drags the window.
  if (event->button() == Qt::LeftButton && event->position().y() <= kBarHeight && windowHandle()) {
    windowHandle()->startSystemMove();
    event->accept();
    return;
  }
  QWidget::mousePressEvent(event);
}

void CFloatingRecordWnd::mouseDoubleClickEvent(QMouseEvent* event) {
  // A double click below the bar hides the window; one in the bar goes to the base class.
  if (event->button() == Qt::LeftButton && event->position().y() > kBarHeight) {
    hide();
    return;
  }
  QWidget::mouseDoubleClickEvent(event);
}

// The checks are set each time the menu opens because set_opacity can be called from outside the
// menu. A stored value that is not a multiple of ten, such as 85, leaves no entry checked.
void CFloatingRecordWnd::contextMenuEvent(QContextMenuEvent* event) {
  for (QAction* action : opacity_group_->actions())
    action->setChecked(action->data().toInt() == opacity_);
  menu_->popup(event->globalPos());
}

// Escape only hides the window, so nothing is written to the settings here.
void CFloatingRecordWnd::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    hide();
    return;
  }
  QWidget::keyPressEvent(event);
}

// Focus moves on to the fields with the same reason, but only when a record is shown.
void CFloatingRecordWnd::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  if (content_->has_record()) content_->fields()->setFocus(event->reason());
}

// Stores the settings first; the base class then accepts the close, which hides the window.
void CFloatingRecordWnd::closeEvent(QCloseEvent* event) {
  store_settings();
  QWidget::closeEvent(event);
}

}  // namespace tovr::ui
