#pragma once
// CTovrinWalletSysTray: the application's icon in the desktop's tray (status notifier area). It
// shows whether the wallet is locked, offers the tray menu (Open, the default, Lock, Exit) and
// carries balloon messages. A single left click opens the menu once the double-click time has
// passed without a second click; a double click runs the default command instead. Where the
// desktop shows no tray the icon is simply absent (available() says so), and balloons go to the
// fallback the owner gives. GUI thread only (Qt keeps tray icons on it).
#include <QObject>
#include <QString>
#include <QSystemTrayIcon>
#include <QTimer>
#include <functional>

class QMenu;

namespace tovr::ui {

class CTovrinWalletSysTray : public QObject {
  Q_OBJECT

 public:
  enum class State { kRemoved = 0, kUnlocked = 1, kLocked = 2 };
  enum class Severity { kError, kInformation };
  Q_ENUM(Severity)

  /// menu: the tray menu (not owned; outlives the tray). open: the default command (Open).
  /// fallback: shows a balloon's text when there is no tray. available: whether the desktop
  /// shows tray icons (default: Qt's answer at the time of asking).
  CTovrinWalletSysTray(QMenu* menu, std::function<void()> open,
                       std::function<void(const QString&, Severity)> fallback,
                       std::function<bool()> available = {}, QObject* parent = nullptr);
  ~CTovrinWalletSysTray() override;

  /// Tooltip "Tovrin Wallet", then the locked state.
  void start();
  /// Removes the icon (state 0).
  void stop();
  void set_state(State state);
  State state() const { return state_; }
  /// The desktop shows tray icons now.
  bool available() const;
  /// Replaces the question (tests stand in for a desktop with or without a tray).
  void set_availability(std::function<bool()> available) { available_ = std::move(available); }

  /// Shows text under the title "Tovrin Wallet": an error for 30 seconds, information for 10.
  void show_balloon(const QString& text, Severity severity);

  /// What a mouse action on the icon does (Qt's activation signal arrives here).
  void on_activated(QSystemTrayIcon::ActivationReason reason);
  /// The single-click timer is waiting for a possible second click.
  bool menu_pending() const { return click_timer_.isActive(); }

  QSystemTrayIcon& icon() { return icon_; }

 signals:
  /// The tray menu was opened (at the cursor).
  void menu_shown();
  /// A balloon was shown (or handed to the fallback).
  void balloon_shown(const QString& text, Severity severity);

 private:
  void show_menu();

  QSystemTrayIcon icon_;
  QMenu* menu_;
  std::function<void()> open_;
  std::function<void(const QString&, Severity)> fallback_;
  std::function<bool()> available_;
  QTimer click_timer_;
  State state_ = State::kRemoved;
};

}  // namespace tovr::ui
