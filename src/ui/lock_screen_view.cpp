/*
 * Builds the lock screen: a picture above a centred panel holding the password field, a
 * show-password box, a message line with an error icon and four buttons, over a plain colour tiled
 * with a background picture. The constructor lays everything out, wires Enter and the buttons to
 * the actions, then calls prepare_lock, which resets the failure count and hides the panel when no
 * wallet file exists. unlock hands the password to the document, counts the failures and reveals
 * more buttons as they grow; an erase after failures hides the panel and signals. Every change of
 * text or of shown buttons is followed by fit_panel.
 */
#include "ui/lock_screen_view.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/unlock.h"
#include "app/wallet_event.h"
#include "app/wallet_lock.h"
#include "ui/artwork.h"
#include "ui/message_box.h"
#include "ui/milestone.h"

namespace tovr::ui {

namespace {

// Painted under the tile, so the screen still has a colour when the tile pixmap is null.
const QColor kBackground(208, 225, 248);
const QColor kErrorText(0xc6, 0x28, 0x28);
// The welcome picture, shown when there is no panel, is drawn at twice this size (224).
constexpr int kPictureSize = 112;  // logical pixels of the emblem and the welcome picture
constexpr int kFailuresForMoreButtons = 5;

QPushButton* make_button(const QString& text, const QString& name, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setAccessibleName(name);
  // Outside a dialog nothing but an explicit click or Space presses these.
  button->setAutoDefault(false);
  return button;
}

}  // namespace

CLockScreenView::CLockScreenView(app::CTovrinWalletDoc& doc, QWidget* parent)
    : QWidget(parent), doc_(doc) {
  setAccessibleName(QStringLiteral("Lock screen"));
  setAutoFillBackground(false);

  picture_ = new QLabel(this);
  picture_->setAlignment(Qt::AlignCenter);
  picture_->setAccessibleName(QStringLiteral("Tovrin Wallet"));

  panel_ = new QFrame(this);
  panel_->setObjectName(QStringLiteral("lockPanel"));
  panel_->setStyleSheet(
      QStringLiteral("#lockPanel { background: palette(base); border: 1px solid palette(mid);"
                     " border-radius: 10px; }"));
  panel_->setAccessibleName(QStringLiteral("Unlock"));

  prompt_ = new QLabel(
      tr("Enter your Master Password to access Tovrin Wallet, then click 'Unlock'"), panel_);
  prompt_->setWordWrap(true);

  password_ = new QLineEdit(panel_);
  password_->setEchoMode(QLineEdit::Password);
  password_->setAccessibleName(QStringLiteral("Master password"));
  prompt_->setBuddy(password_);

  show_password_ = new QCheckBox(tr("Show &Password"), panel_);
  show_password_->setAccessibleName(QStringLiteral("Show password"));

  error_icon_ = new QLabel(panel_);
  error_icon_->setAccessibleName(QStringLiteral("Error"));
  message_ = new QLabel(panel_);
  message_->setWordWrap(true);
  message_->setAccessibleName(QStringLiteral("Message"));
  message_->setTextInteractionFlags(Qt::TextSelectableByMouse);

  hint_ = make_button(tr("&Hint"), QStringLiteral("Hint"), panel_);
  unlock_ = make_button(tr("&Unlock"), QStringLiteral("Unlock"), panel_);
  erase_ = make_button(tr("&Erase All Data"), QStringLiteral("Erase All Data"), panel_);
  exit_ = make_button(tr("E&xit"), QStringLiteral("Exit"), panel_);

  auto* message_row = new QHBoxLayout;
  message_row->addWidget(error_icon_, 0, Qt::AlignTop);
  message_row->addWidget(message_, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(hint_);
  buttons->addStretch(1);
  buttons->addWidget(unlock_);
  auto* more_buttons = new QHBoxLayout;
  more_buttons->addWidget(erase_);
  more_buttons->addStretch(1);
  more_buttons->addWidget(exit_);

  auto* panel_layout = new QVBoxLayout(panel_);
  // Spacing scales with the font: a font height of 16 gives 24-pixel margins and 8-pixel spacing.
  const int em = fontMetrics().height();
  panel_layout->setContentsMargins(em * 3 / 2, em * 3 / 2, em * 3 / 2, em * 3 / 2);
  panel_layout->setSpacing(em / 2);
  panel_layout->addWidget(prompt_);
  panel_layout->addWidget(password_);
  panel_layout->addWidget(show_password_);
  panel_layout->addLayout(message_row);
  panel_layout->addLayout(buttons);
  panel_layout->addLayout(more_buttons);
  // The width must be fixed before fit_panel, which derives the panel's height from it.
  panel_->setFixedWidth(fontMetrics().averageCharWidth() * 52);

  auto* layout = new QVBoxLayout(this);
  // Stretches of 2 above and 3 below put two fifths of the free height above the picture, so the
  // group sits a little above the middle.
  layout->addStretch(2);
  layout->addWidget(picture_, 0, Qt::AlignHCenter);
  layout->addSpacing(em);
  layout->addWidget(panel_, 0, Qt::AlignHCenter);
  layout->addStretch(3);

  setTabOrder(password_, show_password_);
  setTabOrder(show_password_, hint_);
  setTabOrder(hint_, unlock_);
  setTabOrder(unlock_, erase_);
  setTabOrder(erase_, exit_);

  connect(password_, &QLineEdit::returnPressed, this, &CLockScreenView::unlock);
  connect(unlock_, &QPushButton::clicked, this, &CLockScreenView::unlock);
  connect(hint_, &QPushButton::clicked, this, &CLockScreenView::show_hint);
  connect(show_password_, &QCheckBox::toggled, this, &CLockScreenView::set_password_visible);
  connect(erase_, &QPushButton::clicked, this, &CLockScreenView::erase_requested);
  connect(exit_, &QPushButton::clicked, this, &CLockScreenView::exit_requested);

  prepare_lock();
}

// The panel's visibility is set before update_pictures, which chooses between the emblem and the
// welcome picture from it, and before fit_panel; the focus goes to the field only when the panel
// is shown.
void CLockScreenView::prepare_lock() {
  locked_ = true;
  failures_ = 0;
  password_->clear();
  set_message({}, false);
  hint_->hide();
  erase_->hide();
  exit_->hide();
  panel_->setVisible(doc_.wallet_file_exists());
  update_pictures();
  fit_panel();
  if (!panel_->isHidden()) password_->setFocus();
}

// isHidden tells the explicit hide even before the view itself is shown, when isVisible would be
// false for every child.
bool CLockScreenView::shows_password_panel() const { return !panel_->isHidden(); }

void CLockScreenView::fit_panel() {
  // The wrapped texts need the height their width gives them, which a box layout does not ask.
  panel_->setFixedHeight(panel_->layout()->totalHeightForWidth(panel_->width()));
}

// An empty text hides the message line; an error is drawn in kErrorText, anything else in the
// palette's text colour.
void CLockScreenView::set_message(const QString& text, bool error) {
  message_->setText(text);
  message_->setVisible(!text.isEmpty());
  QPalette palette = message_->palette();
  palette.setColor(QPalette::WindowText,
                   error ? kErrorText : this->palette().color(QPalette::Text));
  message_->setPalette(palette);
  // The icon stays hidden while its pixmap is null, as it is in the constructor before
  // update_pictures has run.
  error_icon_->setVisible(error && !error_icon_->pixmap().isNull());
  fit_panel();
}

void CLockScreenView::set_password_visible(bool visible) {
  password_->setEchoMode(visible ? QLineEdit::Normal : QLineEdit::Password);
  password_->setFocus();
}

void CLockScreenView::unlock() {
  // Nothing happens without a panel or once the wallet is open, e.g. a second Enter after a
  // successful unlock.
  if (panel_->isHidden() || doc_.is_open()) return;
  const std::u16string password = app::to_u16(password_->text());
  set_message({}, false);
  const app::UnlockResult result = [&] {
    try {
      return doc_.unlock(password);
    } catch (const Exception& e) {
      // Counting the failure or erasing failed: shown like any other failure.
      app::UnlockResult failed;
      failed.error.assign(e);
      failed.message = failed.error.full_text();
      return failed;
    }
  }();
  // The field is emptied after every attempt, whatever its outcome.
  password_->clear();
  if (result.unlocked) {
    emit unlocked();
    return;
  }
  set_message(app::to_qstring(result.message), true);
  // The panel is hidden before update_pictures so the welcome picture replaces the emblem; the
  // signal is emitted only after the message box call returns.
  if (result.erased) {
    panel_->hide();
    update_pictures();
    wallet_message_box(app::to_qstring(app::kErasedAfterFailuresText)
                           .replace(QStringLiteral("\r\n"), QStringLiteral("\n")),
                       QMessageBox::Warning);
    emit erased_after_failures();
    return;
  }
  // Another process holding the wallet says nothing about the password.
  if (result.error.code() != app::WalletInUseError::kCode) ++failures_;
  // One counted failure shows the hint; five show Erase All Data and Exit as well. A wallet-in-use
  // error changes neither.
  hint_->setVisible(failures_ >= 1);
  erase_->setVisible(failures_ >= kFailuresForMoreButtons);
  exit_->setVisible(failures_ >= kFailuresForMoreButtons);
  fit_panel();
  password_->setFocus();
}

void CLockScreenView::show_hint() {
  const QString hint = app::to_qstring(doc_.settings().password_hint);
  // The hint is shown as plain text, not as an error.
  set_message(hint.isEmpty() ? tr("No hint was set for this wallet.") : tr("Hint: %1").arg(hint),
              false);
  password_->setFocus();
}

// Sizes are logical pixels scaled by the device pixel ratio; the error icon matches the font
// height. The tile is reloaded only when the ratio changes, and since tile_ratio_ starts at 0 the
// first call always loads it.
void CLockScreenView::update_pictures() {
  const qreal ratio = devicePixelRatioF();
  const bool with_wallet = !panel_->isHidden();
  const QString& path = with_wallet ? kLockEmblem : kLockWelcome;
  const int size = with_wallet ? kPictureSize : kPictureSize * 2;
  picture_->setPixmap(artwork_pixmap(path, QSize(size, size), ratio));
  const int icon = fontMetrics().height();
  error_icon_->setPixmap(artwork_pixmap(kErrorIcon, QSize(icon, icon), ratio));
  if (tile_ratio_ != ratio) {
    tile_ = artwork_pixmap(kLockBackground, artwork_size(kLockBackground), ratio);
    tile_ratio_ = ratio;
  }
}

// Once the view is on a screen its pixel ratio and width may differ from those at construction, so
// the pictures and the panel's height are redone.
void CLockScreenView::showEvent(QShowEvent* event) {
  update_pictures();
  fit_panel();
  QWidget::showEvent(event);
}

void CLockScreenView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), kBackground);
  if (!tile_.isNull()) painter.drawTiledPixmap(rect(), tile_);
  // Static, so the milestone is traced once per process, whatever the number of views.
  static bool first_paint = true;
  if (first_paint) {
    first_paint = false;
    trace_milestone("lock-screen");
  }
}

}  // namespace tovr::ui
