/*
 * Wraps a QSystemTrayIcon whose icon and tooltip follow the wallet's lock state, together with a
 * single-shot timer that tells a single click from a double click. A single click starts the timer
 * and opens the menu when it fires, while a double click stops the timer and runs the open
 * callback. Balloons are shown by the icon when the desktop has a visible tray that supports
 * messages, and otherwise go to the fallback callback. The kRemoved state hides the icon and stops
 * a pending menu.
 */
#include "ui/sys_tray.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QStyleHints>

#include "ui/artwork.h"
#include "ui/message_box.h"

namespace tovr::ui {

namespace {

// Balloon display times in milliseconds: 30 s for errors, 10 s for information.
constexpr int kErrorBalloonMs = 30'000;
constexpr int kInformationBalloonMs = 10'000;
// Waited past the double-click time before a single click opens the menu.
constexpr int kClickSlackMs = 100;

}  // namespace

CTovrinWalletSysTray::CTovrinWalletSysTray(QMenu* menu, std::function<void()> open,
                                           std::function<void(const QString&, Severity)> fallback,
                                           std::function<bool()> available, QObject* parent)
    : QObject(parent),
      menu_(menu),
      open_(std::move(open)),
      fallback_(std::move(fallback)),
      available_(std::move(available)) {
  // The desktop shows this menu itself on a right click.
  icon_.setContextMenu(menu_);
  click_timer_.setSingleShot(true);
  connect(&click_timer_, &QTimer::timeout, this, &CTovrinWalletSysTray::show_menu);
  connect(&icon_, &QSystemTrayIcon::activated, this, &CTovrinWalletSysTray::on_activated);
}

// Destruction hides the icon and cancels any pending menu.
CTovrinWalletSysTray::~CTovrinWalletSysTray() { stop(); }

void CTovrinWalletSysTray::start() {
  // The same tooltip is set again by set_state, which adds " - Locked" for the locked state.
  icon_.setToolTip(application_title());
  set_state(State::kLocked);
}

void CTovrinWalletSysTray::stop() { set_state(State::kRemoved); }

bool CTovrinWalletSysTray::available() const {
  // An injected check wins over Qt's answer.
  return available_ ? available_() : QSystemTrayIcon::isSystemTrayAvailable();
}

void CTovrinWalletSysTray::set_state(State state) {
  state_ = state;
  switch (state) {
    case State::kRemoved:
      // The timer is stopped so a pending click cannot open the menu after the icon is gone; the
      // early return skips show().
      click_timer_.stop();
      icon_.hide();
      return;
    case State::kUnlocked:
      icon_.setIcon(artwork_icon(QStringLiteral(":/icons/tray/unlocked.svg")));
      icon_.setToolTip(application_title());
      break;
    case State::kLocked:
      icon_.setIcon(artwork_icon(QStringLiteral(":/icons/tray/locked.svg")));
      icon_.setToolTip(application_title() + QStringLiteral(" - ") + tr("Locked"));
      break;
  }
  icon_.show();
}

void CTovrinWalletSysTray::show_balloon(const QString& text, Severity severity) {
  emit balloon_shown(text, severity);
  // If any of the three checks fails, the text goes to the fallback; with no fallback, the balloon
  // is dropped, though balloon_shown was already emitted.
  if (!available() || !icon_.isVisible() || !QSystemTrayIcon::supportsMessages()) {
    if (fallback_) fallback_(text, severity);
    return;
  }
  icon_.showMessage(
      application_title(), text,
      severity == Severity::kError ? QSystemTrayIcon::Critical : QSystemTrayIcon::Information,
      severity == Severity::kError ? kErrorBalloonMs : kInformationBalloonMs);
}

void CTovrinWalletSysTray::on_activated(QSystemTrayIcon::ActivationReason reason) {
  switch (reason) {
    case QSystemTrayIcon::Trigger:
      // Wait: a second click makes it a double click, which opens the window instead.
      click_timer_.start(QApplication::styleHints()->mouseDoubleClickInterval() + kClickSlackMs);
      break;
    case QSystemTrayIcon::DoubleClick:
      click_timer_.stop();
      if (open_) open_();
      break;
    case QSystemTrayIcon::Context:
      click_timer_.stop();
      break;  // the desktop shows the context menu
    default:
      break;
  }
}

void CTovrinWalletSysTray::show_menu() {
  // Without a menu, nothing pops up and menu_shown is not emitted.
  if (!menu_) return;
  menu_->popup(QCursor::pos());
  menu_->activateWindow();
  emit menu_shown();
}

}  // namespace tovr::ui
