#pragma once
// CLockScreenView: what the main window shows while the wallet is locked. With a wallet file it
// asks for the master password in a panel centred on the lock screen's background; without one
// it shows only the welcome picture (the first-run dialog follows). It counts the failures of
// this lock, shows the hint from the first failure on and the Erase All Data and Exit buttons
// from the fifth, and gives the password field the focus back after each failure. GUI thread.
#include <QWidget>

#include "app/document.h"

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tovr::ui {

class CLockScreenView : public QWidget {
  Q_OBJECT

 public:
  /// doc must outlive the view.
  explicit CLockScreenView(app::CTovrinWalletDoc& doc, QWidget* parent = nullptr);

  /// Prepares the view for a new lock: locked, no failures, the password and message cleared, the
  /// hint, erase and exit buttons and the error icon hidden, the password controls shown only
  /// when a wallet file exists.
  void prepare_lock();
  bool is_locked() const { return locked_; }
  /// The wallet was opened (unlock or first run): no longer locked.
  void set_unlocked() { locked_ = false; }
  int failure_count() const { return failures_; }
  /// Whether the password panel is shown (a wallet file existed at the lock).
  bool shows_password_panel() const;

  /// The unlock button's action (also Enter in the password field).
  void unlock();
  /// The hint button's action: the message line shows "PasswordHint".
  void show_hint();

 signals:
  /// The wallet is open: the main window restores (command 1004).
  void unlocked();
  /// Erase All Data was pressed (command 1013).
  void erase_requested();
  /// Exit was pressed (command 57665).
  void exit_requested();
  /// Too many failures erased the wallet and the user was told: first run again (command 1019).
  void erased_after_failures();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void set_message(const QString& text, bool error);
  void set_password_visible(bool visible);
  void update_pictures();
  void fit_panel();

  app::CTovrinWalletDoc& doc_;
  bool locked_ = false;
  int failures_ = 0;

  QLabel* picture_;
  QFrame* panel_;
  QLabel* prompt_;
  QLineEdit* password_;
  QCheckBox* show_password_;
  QLabel* error_icon_;
  QLabel* message_;
  QPushButton* hint_;
  QPushButton* unlock_;
  QPushButton* erase_;
  QPushButton* exit_;
  QPixmap tile_;
  qreal tile_ratio_ = 0;
};

}  // namespace tovr::ui
