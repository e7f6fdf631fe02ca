/*
 * Puts each application dialog on the wallet window stack from its first show until it ends or is
 * destroyed. It turns the stack's lock and close-dialogs messages into a queued done. on_stack_
 * keeps push and leave paired, so a dialog that is shown twice, or ended and then destroyed,
 * leaves only once.
 */
#include "ui/wallet_dialog.h"

#include <QMetaObject>

#include "app/wallet_event.h"
#include "app/window_ids.h"
#include "ui/wallet_windows.h"

namespace tovr::ui {

using app::WalletEvent;

CWalletDialog::CWalletDialog(QWidget* parent) : QDialog(parent) {}

// A dialog destroyed without done still leaves, so the stack never keeps its pointer.
CWalletDialog::~CWalletDialog() { leave_stack(); }

void CWalletDialog::showEvent(QShowEvent* event) {
  if (!on_stack_) {
    WalletWindows::instance().push(this);
    on_stack_ = true;
  }
  QDialog::showEvent(event);
}

void CWalletDialog::done(int result) {
  QDialog::done(result);
  // Leaving after QDialog::done lets the stack pass a pending request to the window below once
  // this dialog has ended.
  leave_stack();
}

void CWalletDialog::leave_stack() {
  if (!on_stack_) return;
  on_stack_ = false;
  WalletWindows::instance().leave(this);
}

void CWalletDialog::customEvent(QEvent* event) {
  if (event->type() != WalletEvent::type()) return QDialog::customEvent(event);
  const auto* message = static_cast<WalletEvent*>(event);
  // Ended through the event loop, as a posted OK or Cancel would be, never from inside another
  // handler of this dialog.
  if (message->is_message(app::message::kLockRequest)) {
    // A dialog that cannot keep its content is rejected, so a lock discards it.
    const int result = can_keep_content() ? QDialog::Accepted : QDialog::Rejected;
    QMetaObject::invokeMethod(
        this, [this, result] { done(result); }, Qt::QueuedConnection);
  } else if (message->is_message(app::message::kCloseDialogs)) {
    QMetaObject::invokeMethod(
        this, [this] { done(QDialog::Rejected); }, Qt::QueuedConnection);
  }
}

}  // namespace tovr::ui
