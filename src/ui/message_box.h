#pragma once
// The application's message box: caption "Tovrin Wallet", owned by the top of the wallet window
// stack, and itself on the stack while open, so that a lock request closes it and passes on. GUI
// thread only.
#include <QMessageBox>
#include <QString>

#include "core/errors.h"

namespace tovr::ui {

/// "Tovrin Wallet".
QString application_title();

/// Shows text modally and returns the button pressed (QMessageBox::StandardButton), or
/// QMessageBox::NoButton when a lock request closed it.
int wallet_message_box(const QString& text, QMessageBox::Icon icon = QMessageBox::Information,
                       QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                       QMessageBox::StandardButton default_button = QMessageBox::NoButton);

/// Shows the error's text with the error icon.
void show_error(const Exception& error);

/// Asks whether to erase all data, explaining what stays on the service. Only the "Erase All
/// Data" button answers yes: it is never the default, so Enter, Escape, the close box and a
/// lock request all answer no.
bool confirm_erase_all_data();

}  // namespace tovr::ui
