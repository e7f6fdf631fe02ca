/*
 * Carries the application's messages and commands as one registered Qt event type. Posted events
 * are allocated with new and handed to Qt's queue; sent events live on the stack for the length of
 * the synchronous call.
 */
#include "app/wallet_event.h"

#include <QCoreApplication>
#include <cstddef>

namespace tovr::app {

QEvent::Type WalletEvent::type() {
  // A function-local static registers the type once, on first use, so every WalletEvent shares the
  // same type number.
  static const auto registered = static_cast<QEvent::Type>(QEvent::registerEventType());
  return registered;
}

void post_message(QObject* receiver, int id, long wparam, QString text,
                  std::shared_ptr<void> payload) {
  QCoreApplication::postEvent(receiver, new WalletEvent(WalletEvent::Kind::kMessage, id, wparam,
                                                        std::move(text), std::move(payload)));
}

void send_message(QObject* receiver, int id, long wparam, QString text) {
  WalletEvent event(WalletEvent::Kind::kMessage, id, wparam, std::move(text));
  QCoreApplication::sendEvent(receiver, &event);
}

void post_command(QObject* receiver, int id) {
  QCoreApplication::postEvent(receiver, new WalletEvent(WalletEvent::Kind::kCommand, id));
}

void send_command(QObject* receiver, int id) {
  WalletEvent event(WalletEvent::Kind::kCommand, id);
  QCoreApplication::sendEvent(receiver, &event);
}

CredentialPair::~CredentialPair() {
  // Through a volatile pointer, so that the stores are not dropped as dead.
  volatile char16_t* p = password.data();
  // Only the password is overwritten; the username is left as it is.
  for (std::size_t i = 0; i < password.size(); ++i) p[i] = u'\0';
}

QString to_qstring(std::u16string_view text) {
  // The length is passed in char16_t units, matching the size of the view.
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

std::u16string to_u16(const QString& text) { return text.toStdU16String(); }

}  // namespace tovr::app
