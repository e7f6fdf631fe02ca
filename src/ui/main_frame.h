#pragma once
// CMainFrame: the application's one top-level window. Its centre is a stack of two pages: the
// lock screen, and the wallet's panes area (filled by the list and record views). It receives the
// session bridge's messages and the application's commands as WalletEvents, runs the lock, restore,
// first-run, erase and exit procedures, and the idle-lock (100) and session (102) timers.
// Around the pages: the menu bar, the toolbar with the quick-search box and the status bar, shown
// only while unlocked, and the tray icon. Its parts live in their own files: the command table
// (ui/command_table.h) with the commands' actions (ui/main_commands.h), the panes
// (ui/main_panes.h), the tray (ui/sys_tray.h). With a tray, closing and minimising hide the window
// there as "CloseToTray" and "MinimizeToTray" say; without one the window closes and minimises as
// any other, and the user is told once.
// GUI thread.
#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <vector>

#include "app/command_rules.h"
#include "app/document.h"
#include "app/list_rules.h"
#include "app/settings.h"

class QStackedWidget;
class QToolBar;

namespace tovr::ui {

class CLockScreenView;
class ClipboardService;
class CFloatingRecordWnd;
class CMainPanes;
class CRecordView;
class CQuickSearchBar;
class CTovrinWalletSysTray;
class CWalletStatusBar;
class CommandTable;
class MainCommands;
struct ListContext;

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
  QAction* lock_action() const;
  QAction* exit_action() const;

  // ---- The parts of the window (ui/main_panes.h, ui/command_table.h, ...) -------------------

  CommandTable& commands() const { return *commands_; }
  CMainPanes& panes() const { return *panes_; }
  CQuickSearchBar& search_bar() const { return *search_; }
  QToolBar& toolbar() const { return *toolbar_; }
  CWalletStatusBar& status_bar() const { return *status_bar_; }
  CTovrinWalletSysTray& tray() const { return *tray_; }
  MainCommands& main_commands() const { return *main_commands_; }
  CRecordView& record_view() const { return *record_view_; }
  /// The floating record window, or null before its first use.
  CFloatingRecordWnd* floating_window() const { return floating_.get(); }
  /// Command 32786 (and message 2040): the selected record in the floating window, made on first
  /// use.
  void open_floating_window();
  /// What the enable rules look at now.
  app::CommandState command_state() const;
  /// The created-item marks the next list refresh selects by.
  app::CreatedItems& created_items() { return created_; }

  /// A pop-up of the window (hint, notice): closed when the window moves, changes size or the
  /// application loses the focus. Not owned.
  void add_popup(QWidget* popup);
  void close_popups();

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
  bool event(QEvent* event) override;
  void customEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void handle_message(int id, long wparam);
  void handle_command(int id);
  void session_tick();
  void on_sync_status(long word);
  void update_title();
  void place_window();
  void remember_geometry();
  void build_chrome();
  void set_chrome_visible(bool visible);
  void update_count();
  void hide_to_tray();
  void tell_about_missing_tray();
  void update_clipboard_countdown();

  app::Settings& settings_;
  app::CTovrinWalletDoc& doc_;
  ClipboardService& clipboard_;
  QStackedWidget* pages_;
  CLockScreenView* lock_screen_;
  QWidget* panes_area_;
  app::CreatedItems created_;
  std::unique_ptr<ListContext> list_context_;
  CommandTable* commands_ = nullptr;
  CQuickSearchBar* search_ = nullptr;
  QToolBar* toolbar_ = nullptr;
  CMainPanes* panes_ = nullptr;
  CWalletStatusBar* status_bar_ = nullptr;
  CTovrinWalletSysTray* tray_ = nullptr;
  MainCommands* main_commands_ = nullptr;
  CRecordView* record_view_ = nullptr;
  std::unique_ptr<CFloatingRecordWnd> floating_;
  bool floating_was_visible_ = false;  // the lock hid it: the restore shows it again
  // A 2036 is posted and not yet handled: later selection changes join it, and the restore
  // leaves the record view to it.
  bool selection_message_pending_ = false;
  std::vector<QPointer<QWidget>> popups_;
  QTimer idle_timer_;     // 100
  QTimer session_timer_;  // 102
  // Draws the lists' pictures one per turn of the event loop while the lock screen waits.
  QTimer icons_ahead_;
  int icons_drawn_ = 0;
  bool exiting_ = false;
};

}  // namespace tovr::ui
