/*
 * Shows the document's selected record in a docked pane: a RecordViewContent builds the header and
 * fields parts, and this view lays them out and repaints whenever the content reports a rebuild.
 * refresh, toggle_mask and clear set the masked flag and then either reload the record through
 * read_record_view_data or empty the content. Commands from the parts' Tags become posted
 * messages: previous, next and popup go to the main window, while the mask toggle is posted back
 * to the view and handled in customEvent. Without a record, paintEvent draws the empty card, and
 * the double-click and focus handlers do nothing of their own.
 */
#include "ui/record_view.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include "app/wallet_event.h"
#include "app/window_ids.h"
#include "ui/artwork.h"
#include "ui/main_menus.h"
#include "ui/record_view_content.h"
#include "ui/record_view_part.h"

namespace tovr::ui {

namespace {

namespace message = app::message;
namespace command = app::command;
using app::RecordViewCommand;

// The empty-card artwork; its size is also the view's minimum size hint, so the pane never shrinks
// below the card.
const QString kEmptyCard = QStringLiteral(":/forms/empty.svg");

}  // namespace

CRecordView::CRecordView(app::CTovrinWalletDoc& doc, ClipboardService& clipboard,
                         CommandTable& commands, QObject* main_window, QWidget* parent)
    : QWidget(parent),
      doc_(doc),
      main_window_(main_window),
      content_(new RecordViewContent(RecordViewLook::Docked, clipboard, this)),
      menu_(make_record_view_menu(commands, this)) {
  setObjectName(QStringLiteral("recordView"));
  setAccessibleName(QStringLiteral("Record"));
  setBackgroundRole(QPalette::Base);
  setAutoFillBackground(true);
  // The view must be able to take focus so that focusInEvent can pass it on to the fields part.
  setFocusPolicy(Qt::StrongFocus);
  connect(content_, &RecordViewContent::command_requested, this,
          [this](RecordViewCommand c) { on_command(static_cast<int>(c)); });
  // Both show_record and clear emit rebuilt, so the parts get fresh geometry after every change of
  // page, not only on resize.
  connect(content_, &RecordViewContent::rebuilt, this, [this] {
    place_parts();
    update();
  });
}

CRecordView::~CRecordView() = default;

void CRecordView::refresh() {
  // Every refresh masks again, so a newly selected record never starts out unmasked.
  masked_ = true;
  load();
}

void CRecordView::toggle_mask() {
  // The record is read again from the database rather than rebuilt from the cached data, so a
  // toggle also picks up changes.
  masked_ = !masked_;
  load();
}

void CRecordView::clear() {
  masked_ = true;
  content_->clear();
}

void CRecordView::load() {
  // No value (wallet closed, no selection, or a read error) leads to an emptied content and the
  // empty card.
  std::optional<app::RecordViewData> record = read_record_view_data(doc_, doc_.selected_record());
  // Keep the focus in the view when the page that held it goes.
  const bool had_focus = isAncestorOf(focusWidget());
  if (record)
    content_->show_record(std::move(*record), masked_);
  else
    content_->clear();
  if (had_focus) setFocus(Qt::OtherFocusReason);
}

void CRecordView::on_command(int c) {
  switch (static_cast<RecordViewCommand>(c)) {
    case RecordViewCommand::PreviousRecord:
      app::post_message(main_window_, message::kPreviousRecord);
      break;
    case RecordViewCommand::NextRecord:
      app::post_message(main_window_, message::kNextRecord);
      break;
    case RecordViewCommand::OpenFloating:
      app::post_message(main_window_, message::kFloatingRequested);
      break;
    case RecordViewCommand::ToggleMask:
      // Posted: the button that asks is on the page the rebuild replaces.
      app::post_message(this, message::kToggleMask);
      break;
    default:
      break;
  }
}

void CRecordView::customEvent(QEvent* event) {
  // The event type is checked before the cast, and only the mask message is taken; any other event
  // goes to QWidget.
  if (event->type() == app::WalletEvent::type() &&
      static_cast<app::WalletEvent*>(event)->is_message(message::kToggleMask)) {
    toggle_mask();
    return;
  }
  QWidget::customEvent(event);
}

void CRecordView::place_parts() {
  // Without a record both parts are hidden, so their geometry is left alone.
  if (!content_->has_record()) return;
  CRecordViewPart* header = content_->header();
  // The header takes its page's preferred height at the current width, capped at the view's
  // height, and the fields get the rest. Example: in a 300x200 view with a header wanting 80, the
  // fields span y 80 to 200; if the header wants 250, it gets 200 and the fields get 0.
  const int header_height = std::min(height(), header->preferred_height(width()));
  header->setGeometry(0, 0, width(), header_height);
  content_->fields()->setGeometry(0, header_height, width(), height() - header_height);
}

void CRecordView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place_parts();
}

QSize CRecordView::minimumSizeHint() const { return artwork_size(kEmptyCard); }

void CRecordView::paintEvent(QPaintEvent*) {
  if (content_->has_record()) return;
  const QSize size = artwork_size(kEmptyCard);
  // An empty size means there is nothing to draw.
  if (size.isEmpty()) return;
  QPainter painter(this);
  // The card is centred: a 120x80 card in a 400x300 view is drawn at (140, 110); in a smaller view
  // the offsets go negative and the card is clipped evenly.
  painter.drawPixmap((width() - size.width()) / 2, (height() - size.height()) / 2,
                     artwork_pixmap(kEmptyCard, size, devicePixelRatioF()));
}

void CRecordView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && content_->has_record() &&
      event->position().y() > kBarHeight) {
    app::post_command(main_window_, command::kEditRecord);
    return;
  }
  QWidget::mouseDoubleClickEvent(event);
}

void CRecordView::contextMenuEvent(QContextMenuEvent* event) { menu_->popup(event->globalPos()); }

void CRecordView::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  // The reason is passed on so the fields part can choose its last control when the focus arrived
  // by Backtab and its first otherwise.
  if (content_->has_record()) content_->fields()->setFocus(event->reason());
}

}  // namespace tovr::ui
