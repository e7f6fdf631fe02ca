/*
 * Shows modal message boxes that sit on the wallet window stack while open and close themselves
 * when a lock request or a close-dialogs message reaches them. Each box is owned by the stack's
 * top window, pushed before exec() and left afterwards.
 */
#include "ui/message_box.h"

#include <QMetaObject>
#include <QPushButton>

#include "app/wallet_event.h"
#include "app/window_ids.h"
#include "ui/wallet_windows.h"

namespace tovr::ui {

namespace {

class WalletMessageBox : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;

 protected:
  void customEvent(QEvent* event) override {
    // Anything but a wallet event goes to QMessageBox as usual.
    if (event->type() != app::WalletEvent::type()) return QMessageBox::customEvent(event);
    const auto* message = static_cast<app::WalletEvent*>(event);
    // The reject is queued, so the box closes from exec()'s event loop after this handler returns.
    if (message->is_message(app::message::kLockRequest) ||
        message->is_message(app::message::kCloseDialogs))
      QMetaObject::invokeMethod(
          this, [this] { reject(); }, Qt::QueuedConnection);
  }
};

}  // namespace

QString application_title() { return QStringLiteral("Tovrin Wallet"); }

int wallet_message_box(const QString& text, QMessageBox::Icon icon,
                       QMessageBox::StandardButtons buttons,
                       QMessageBox::StandardButton default_button) {
  WalletWindows& windows = WalletWindows::instance();
  // The caption is the application title and the owner is the top of the window stack.
  WalletMessageBox box(icon, application_title(), text, buttons, windows.top());
  box.setAccessibleName(QStringLiteral("Message"));
  // With NoButton, QMessageBox picks its own default.
  if (default_button != QMessageBox::NoButton) box.setDefaultButton(default_button);
  // The box is on the stack only while exec() runs, so only an open box receives the lock request.
  windows.push(&box);
  const int result = box.exec();
  windows.leave(&box);
  return result;
}

void show_error(const Exception& error) {
  wallet_message_box(app::to_qstring(error.full_text()), QMessageBox::Critical);
}

bool confirm_erase_all_data() {
  WalletWindows& windows = WalletWindows::instance();
  WalletMessageBox box(QMessageBox::Warning, QObject::tr("Erase All Data"),
                       QObject::tr("Do you want to erase all the data?"), QMessageBox::NoButton,
                       windows.top());
  box.setAccessibleName(QStringLiteral("Erase All Data"));
  box.setInformativeText(QObject::tr(
      "Tovrin Wallet will be reset to its initial state on this device only. If you have stored "
      "your data on the Tovrin server or on another device, it will not be erased as a result of "
      "this operation."));
  QPushButton* erase = box.addButton(QObject::tr("Erase All Data"), QMessageBox::DestructiveRole);
  erase->setAccessibleName(QStringLiteral("Erase All Data"));
  // Without this, the button would become the default whenever it took the focus, and Enter would
  // erase.
  erase->setAutoDefault(false);
  QPushButton* cancel = box.addButton(QMessageBox::Cancel);
  cancel->setAccessibleName(QStringLiteral("Cancel"));
  box.setDefaultButton(cancel);
  // Escape and the close box press Cancel.
  box.setEscapeButton(cancel);
  windows.push(&box);
  box.exec();
  windows.leave(&box);
  // A lock request rejects the box, so clickedButton() is not the erase button and the answer is
  // no.
  return box.clickedButton() == erase;
}

}  // namespace tovr::ui
