#pragma once
// CMainFrame: the application's one top-level window. Its centre is a stack of two pages: the
// lock screen, and the wallet's panes area (filled by the list and record views). It receives the
// session bridge's messages and the application's commands as WalletEvents, runs the lock, restore,
// first-run, erase and exit procedures, and the idle-lock (100) and session (102) timers.
// GUI thread.
#include <QMainWindow>
#include <QTimer>

#include "app/document.h"
#include "app/settings.h"

class QStackedWidget;

namespace tovr::ui {

class CLockScreenView;
class ClipboardService;

class CMainFrame : public QMainWindow, public app::DocumentListener {
  Q_OBJECT

 public:
  /// settings, doc and clipboard must outlive the window. The window starts locked and pushes
  /// itself on the wallet window stack; show it, then post command 1019 (start_up) to begin.
  CMainFrame(app::Settings& settings, app::CTovrinWalletDoc& doc, ClipboardService& clipboard,
             QWidget* parent = nullptr);
  ~CMainFrame() override;

  /// Posts the first command: the lock screen, or the first-run dialog without a wallet.
  void start_up();

  /// The lock procedure (command 1003, message 2047). False when the wallet could not be saved
  /// and stays open (the user was told).
  bool lock();
  /// The restore procedure (command 1004): the panes back after an unlock or the first run.
  void restore();
  /// The first-run procedure (command 1019).
  void first_run();
  /// The erase procedure (command 1013): asks, then erases every local data.
  void erase_all_data();
  /// The exit procedure (command 57665 and closing the window).
  void exit_application();
  /// Shows the window and raises it (a second start, command 32787).
  void show_window();

  bool is_locked() const;
  CLockScreenView* lock_screen() const { return lock_screen_; }
  /// The page behind the lock screen that the wallet's panes fill.
  QWidget* panes_area() const { return panes_area_; }
  QStackedWidget* pages() const { return pages_; }
  /// Command 1003 (Ctrl+L) and exit (Ctrl+Q), for the menus and the toolbar to show.
  QAction* lock_action() const { return lock_action_; }
  QAction* exit_action() const { return exit_action_; }

  /// The user did something: the idle time and the session's quiet intervals start again.
  void note_activity();
  /// Timer 100's step (tests call it with a fake clock).
  void idle_lock_check();

  // app::DocumentListener
  void on_record_set_requeried() override;
  void on_selection_changed() override;

 signals:
  /// The wallet was opened and the panes shown (the list views refresh on it).
  void wallet_restored();
  /// The wallet was locked (the list views let go of what they show).
  void wallet_locked();

 protected:
  void customEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void handle_message(int id, long wparam);
  void handle_command(int id);
  void session_tick();
  void on_sync_status(long word);
  void update_title();
  void place_window();
  void remember_geometry();

  app::Settings& settings_;
  app::CTovrinWalletDoc& doc_;
  ClipboardService& clipboard_;
  QStackedWidget* pages_;
  CLockScreenView* lock_screen_;
  QWidget* panes_area_;
  QAction* lock_action_;
  QAction* exit_action_;
  QTimer idle_timer_;     // 100
  QTimer session_timer_;  // 102
  bool exiting_ = false;
};

}  // namespace tovr::ui
