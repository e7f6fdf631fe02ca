/*
 * Serves as the ClipboardGuard's backend, putting text on the system clipboard, reading it back
 * and clearing it. copy and clear_if_ours forward to the guard, then start or stop a one-second
 * timer to match the guard's countdown. Each tick lets the guard advance and emits
 * countdown_changed, so the status bar can follow.
 */
#include "ui/clipboard_service.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "app/wallet_event.h"

namespace tovr::ui {

ClipboardService::ClipboardService(app::Settings& settings, QClipboard* clipboard, QObject* parent)
    : QObject(parent),
      settings_(settings),
      clipboard_(clipboard ? clipboard : QGuiApplication::clipboard()),
      guard_(*this) {
  // One tick per second moves the guard's countdown on.
  timer_.setInterval(1000);
  connect(&timer_, &QTimer::timeout, this, &ClipboardService::tick);
}

ClipboardService::~ClipboardService() = default;

void ClipboardService::copy(const QString& text, const QString& label, bool secret) {
  guard_.copy(app::to_u16(text), app::to_u16(label), secret, settings_.clipboard_clear_delay);
  // The timer runs only while the guard reports a countdown; a copy that starts none stops any
  // earlier one.
  if (guard_.countdown())
    timer_.start();
  else
    timer_.stop();
  emit countdown_changed();
}

bool ClipboardService::clear_if_ours() {
  const bool had_copy = guard_.countdown().has_value();
  const bool cleared = guard_.clear_if_ours();
  timer_.stop();
  // The signal goes out only when a countdown was running, even if the clipboard no longer held
  // the wallet's copy.
  if (had_copy) emit countdown_changed();
  return cleared;
}

void ClipboardService::tick() {
  guard_.tick();
  if (!guard_.countdown()) timer_.stop();
  emit countdown_changed();
}

void ClipboardService::put(std::u16string_view text, bool secret) {
  auto* data = new QMimeData;
  data->setText(app::to_qstring(text));
  // Secrets get the extra MIME entry that tells clipboard managers to skip them.
  if (secret)
    data->setData(QString::fromLatin1(kPasswordManagerHint), QByteArray(kSecretHintValue));
  // QClipboard takes ownership of the QMimeData, so it is not deleted here.
  clipboard_->setMimeData(data, QClipboard::Clipboard);
}

std::u16string ClipboardService::current() {
  return app::to_u16(clipboard_->text(QClipboard::Clipboard));
}

void ClipboardService::clear() { clipboard_->clear(QClipboard::Clipboard); }

}  // namespace tovr::ui
