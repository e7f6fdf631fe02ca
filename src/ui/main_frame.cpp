/*
 * Runs the wallet's main window: a stack of two pages, the lock screen and the panes area, with
 * the menu bar, toolbar, status bar and tray built around them by build_chrome. Commands and
 * messages arrive as WalletEvents through customEvent, which hands them to handle_command or
 * handle_message. The lock, restore, first-run, erase and exit procedures switch the current page,
 * show or hide the chrome and start or stop the idle and session timers. The settings, the
 * document and the clipboard service are references held for the window's life. The document
 * reports requeries and selection changes through the listener methods, which post messages so the
 * work runs later from the event loop.
 */
#include "ui/main_frame.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QStackedWidget>
#include <QToolBar>
#include <QVBoxLayout>
#include <utility>

#include "app/shell_rules.h"
#include "app/wallet_event.h"
#include "app/window_ids.h"
#include "core/clock.h"
#include "core/trace.h"
#include "session/main_thread.h"
#include "session/session.h"
#include "ui/artwork.h"
#include "ui/change_password_dlg.h"
#include "ui/clipboard_service.h"
#include "ui/command_table.h"
#include "ui/floating_record_wnd.h"
#include "ui/list_context.h"
#include "ui/list_icons.h"
#include "ui/lock_screen_view.h"
#include "ui/main_commands.h"
#include "ui/main_menus.h"
#include "ui/main_panes.h"
#include "ui/message_box.h"
#include "ui/milestone.h"
#include "ui/quick_search_bar.h"
#include "ui/record_types_view.h"
#include "ui/record_view.h"
#include "ui/records_view.h"
#include "ui/sys_tray.h"
#include "ui/wallet_status_bar.h"
#include "ui/wallet_windows.h"
#include "wallet/db_changes.h"

namespace tovr::ui {

namespace {

using app::WalletEvent;
namespace message = app::message;
namespace command = app::command;
namespace status = wallet::status;

// Intervals in milliseconds: the idle check runs once a second and the session housekeeping twice
// a second.
constexpr int kIdleLockMs = 1000;
constexpr int kSessionTickMs = 500;
constexpr int kMinimumWidth = 640;
constexpr int kMinimumHeight = 480;
// The window_type value that place_window turns into a maximised window; remember_geometry and
// changeEvent store it when maximised, 1 when minimised and 0 otherwise.
constexpr std::int32_t kMaximised = 2;

// The page the wallet's panes fill. It notes when it is first drawn after an unlock; the frame
// holding that drawing (its panes included) done is the moment the wallet is ready in front of
// the user.
class PanesArea : public QWidget {
 public:
  explicit PanesArea(QWidget* parent) : QWidget(parent) {
    setAccessibleName(QStringLiteral("Wallet"));
  }
  // Arms the flag that paintEvent reads; restore calls this just before switching to this page, so
  // the next paint is the first one after the unlock.
  void expect_ready() { ready_pending_ = true; }
  /// Whether the page was drawn since expect_ready (answered once).
  bool take_drawn() { return std::exchange(drawn_, false); }

 protected:
  // The flag moves from ready_pending_ to drawn_ only on the first paint after expect_ready, so
  // later paints do not set drawn_ again once CMainFrame::event has taken it.
  void paintEvent(QPaintEvent* event) override {
    QWidget::paintEvent(event);
    if (ready_pending_) {
      ready_pending_ = false;
      drawn_ = true;
    }
  }

 private:
  bool ready_pending_ = false;
  bool drawn_ = false;
};

}  // namespace

CMainFrame::CMainFrame(app::Settings& settings, app::CTovrinWalletDoc& doc,
                       ClipboardService& clipboard, QWidget* parent)
    : QMainWindow(parent), settings_(settings), doc_(doc), clipboard_(clipboard) {
  setObjectName(QStringLiteral("WalletMainFrame"));
  setAccessibleName(QStringLiteral("Tovrin Wallet"));
  setWindowIcon(artwork_icon(kAppIcon));
  setMinimumSize(kMinimumWidth, kMinimumHeight);

  // The pages come before build_chrome because it places the panes inside panes_area_; making the
  // lock screen current means the window starts locked.
  pages_ = new QStackedWidget(this);
  lock_screen_ = new CLockScreenView(doc_, pages_);
  panes_area_ = new PanesArea(pages_);
  pages_->addWidget(lock_screen_);
  pages_->addWidget(panes_area_);
  pages_->setCurrentWidget(lock_screen_);
  setCentralWidget(pages_);

  // Each lock-screen signal becomes a command sent through app::post_command, so it reaches
  // handle_command through customEvent like any other command.
  connect(lock_screen_, &CLockScreenView::unlocked, this,
          [this] { app::post_command(this, command::kRestore); });
  connect(lock_screen_, &CLockScreenView::erase_requested, this,
          [this] { app::post_command(this, command::kEraseAllData); });
  connect(lock_screen_, &CLockScreenView::exit_requested, this,
          [this] { app::post_command(this, command::kExit); });
  connect(lock_screen_, &CLockScreenView::erased_after_failures, this,
          [this] { app::post_command(this, command::kFirstRun); });

  // build_chrome ends by hiding the menu bar, toolbar and status bar, to match the locked page.
  build_chrome();

  idle_timer_.setInterval(kIdleLockMs);
  connect(&idle_timer_, &QTimer::timeout, this, &CMainFrame::idle_lock_check);
  session_timer_.setInterval(kSessionTickMs);
  connect(&session_timer_, &QTimer::timeout, this, &CMainFrame::session_tick);
  // A zero interval fires on every pass of the event loop, so the lambda draws one icon per pass
  // and stops the timer once all kListIconCount icons are drawn or the wallet is unlocked.
  icons_ahead_.setInterval(0);
  connect(&icons_ahead_, &QTimer::timeout, this, [this] {
    // Once unlocked, what is left is drawn when a list first shows it.
    if (!is_locked() || icons_drawn_ >= kListIconCount) return icons_ahead_.stop();
    draw_list_icon(icons_drawn_++, devicePixelRatioF());
  });

  // From here the document calls on_record_set_requeried and on_selection_changed on this window;
  // the destructor clears the listener again.
  doc_.set_listener(this);
  WalletWindows::instance().set_main_window(this);
  place_window();
  update_title();
}

// Detaches from the objects that outlive the window (the document listener, the clipboard signals
// and the window registry) so none of them calls into a destroyed frame; the registry is cleared
// only if it still points at this window.
CMainFrame::~CMainFrame() {
  doc_.set_listener(nullptr);
  disconnect(&clipboard_, nullptr, this, nullptr);
  if (WalletWindows::instance().main_window() == this)
    WalletWindows::instance().set_main_window(nullptr);
}

void CMainFrame::start_up() {
  tray_->start();
  // first_run locks and opens the create dialog only when no wallet file exists; icon drawing
  // starts alongside it.
  app::post_command(this, command::kFirstRun);
  icons_ahead_.start();
}

// ---- The parts around the pages

void CMainFrame::build_chrome() {
  // The command table reads command_state through this lambda; command_state copes with panes_
  // still being null, which it is until a few lines below.
  commands_ = new CommandTable(this, [this] { return command_state(); });
  fill_menu_bar(*menuBar(), *commands_);

  search_ = new CQuickSearchBar(this);
  connect(search_, &CQuickSearchBar::search_text_changed, this,
          [this](const QString& text) { doc_.set_search_text(app::to_u16(text)); });
  toolbar_ = new QToolBar(tr("Toolbar"), this);
  toolbar_->setObjectName(QStringLiteral("toolbar"));
  toolbar_->setAccessibleName(QStringLiteral("Toolbar"));
  fill_toolbar(*toolbar_, *commands_, search_);
  addToolBar(Qt::TopToolBarArea, toolbar_);

  // The list context bundles the document, the created-item marks and a callback that empties the
  // search box; the frame owns it through a unique_ptr.
  list_context_ =
      std::make_unique<ListContext>(ListContext{doc_, created_, [this] { search_->empty(); }});
  panes_ = new CMainPanes(settings_, *list_context_, *commands_,
                          MainCommands::web_page(QStringLiteral("/account/signup/")), panes_area_);
  auto* panes_layout = new QVBoxLayout(panes_area_);
  panes_layout->setContentsMargins(0, 0, 0, 0);
  panes_layout->addWidget(panes_);
  // The saved pane layout is restored only after the panes sit in their layout.
  panes_->restore_layout();
  record_view_ = new CRecordView(doc_, clipboard_, *commands_, this);
  panes_->set_record_view(record_view_);

  status_bar_ = new CWalletStatusBar(this);
  setStatusBar(status_bar_);
  connect(&clipboard_, &ClipboardService::countdown_changed, this,
          &CMainFrame::update_clipboard_countdown);

  tray_ = new CTovrinWalletSysTray(
      make_tray_menu(*commands_, this), [this] { commands_->run(command::kOpenFromTray); },
      [this](const QString& text, CTovrinWalletSysTray::Severity severity) {
        // No tray to carry the balloon: errors in a message box, notices in the status bar.
        if (severity == CTovrinWalletSysTray::Severity::kError)
          wallet_message_box(text, QMessageBox::Warning);
        else
          status_bar_->showMessage(QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')),
                                   10'000);
      },
      {}, this);
  main_commands_ = new MainCommands(*this, settings_, doc_);
  // The pop-ups go when another application takes the focus (not when one of them takes it).
  connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
          [this](Qt::ApplicationState state) {
            if (state != Qt::ApplicationActive) close_popups();
          });
  // Sign-up links from the panes open through MainCommands::open_url.
  connect(panes_, &CMainPanes::sign_up_requested, main_commands_,
          [this](const QUrl& page) { main_commands_->open_url(page); });
  set_chrome_visible(false);
}

void CMainFrame::set_chrome_visible(bool visible) {
  menuBar()->setVisible(visible);
  toolbar_->setVisible(visible);
  status_bar_->setVisible(visible);
}

QAction* CMainFrame::lock_action() const { return commands_->action(command::kLock); }
QAction* CMainFrame::exit_action() const { return commands_->action(command::kExit); }

app::CommandState CMainFrame::command_state() const {
  app::CommandState state;
  // The open flag needs both an open document and the panes page showing. signed_in is false when
  // the document has no session.
  state.open = doc_.is_open() && !is_locked();
  state.syncing = settings_.sync_indicator == app::SyncIndicator::Syncing;
  const app::SettingsSession* session = doc_.session();
  state.signed_in = session && session->signed_in();
  state.auto_sync = settings_.auto_sync;
  state.last_active_view_id = settings_.last_active_view_id;
  if (panes_) {  // null while the window is being built
    state.real_type_selected = panes_->types_view()->real_type_selected();
    state.record_selected = panes_->records_view()->selected_row().has_value();
  }
  return state;
}

void CMainFrame::update_count() { status_bar_->set_count_text(app::to_qstring(doc_.count_text())); }

// Pop-ups are held as QPointer, so one that is already deleted reads as null and close_popups
// skips it.
void CMainFrame::add_popup(QWidget* popup) { popups_.emplace_back(popup); }

void CMainFrame::close_popups() {
  for (const QPointer<QWidget>& popup : popups_)
    if (popup) popup->close();
  // The list is emptied after every close, so a pop-up must be added again to be closed by the
  // next move, resize or focus loss.
  popups_.clear();
}

// The lock state is read from which page is current, not kept in a separate flag.
bool CMainFrame::is_locked() const { return pages_->currentWidget() == lock_screen_; }

// ---- Window placement

void CMainFrame::place_window() {
  // Stored sizes below the minimum are raised to it: a stored 300 by 200 opens at 640 by 480.
  resize(std::max(settings_.window_width, kMinimumWidth),
         std::max(settings_.window_height, kMinimumHeight));
  // If either coordinate equals app::kCentred, the window is centred on the primary screen's
  // available area; with no primary screen the position is left as Qt chose it.
  if (settings_.window_pos_x == app::kCentred || settings_.window_pos_y == app::kCentred) {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect area = screen->availableGeometry();
      move(area.center() - QPoint(width() / 2, height() / 2));
    }
  } else {
    move(settings_.window_pos_x, settings_.window_pos_y);
  }
  if (settings_.window_type == kMaximised) setWindowState(windowState() | Qt::WindowMaximized);
}

void CMainFrame::remember_geometry() {
  // A maximised or minimised window keeps the last normal position and size, and only the window
  // type changes, so leaving that state later brings back the normal geometry.
  if (isMaximized()) {
    settings_.window_type = kMaximised;
    return;
  }
  settings_.window_type = isMinimized() ? 1 : 0;
  if (isMinimized()) return;
  settings_.window_pos_x = x();
  settings_.window_pos_y = y();
  settings_.window_width = width();
  settings_.window_height = height();
}

void CMainFrame::update_title() {
  const QString title = application_title();
  // The title asks for the master password only while the lock screen shows its password panel.
  if (is_locked() && lock_screen_->shows_password_panel())
    setWindowTitle(title + QStringLiteral(" - ") + tr("Enter Master Password"));
  else
    setWindowTitle(title);
}

void CMainFrame::show_window() {
  // A minimised window needs showNormal to come back; raise and activateWindow then bring it to
  // the front.
  if (isMinimized())
    showNormal();
  else
    show();
  raise();
  activateWindow();
}

// ---- Lock and restore

bool CMainFrame::lock() {
  // The lock screen is showing and is itself locked, so there is nothing to close and the call
  // counts as a success.
  if (is_locked() && lock_screen_->is_locked()) return true;
  try {
    doc_.lock_close(true);
  } catch (const Exception& e) {
    // Locking now would drop what could not be saved: the wallet stays open and says why.
    settings_.lock_requested = false;
    wallet_message_box(tr("The wallet could not be saved, so it stays unlocked:\n%1")
                           .arg(app::to_qstring(e.full_text())),
                       QMessageBox::Critical);
    return false;
  }
  // The lists and the record views let go of the closed wallet before anything can draw them
  // again.
  panes_->clear();
  record_view_->clear();
  if (floating_) {
    // The visibility is ORed with any earlier value, so a second lock after the window was already
    // cleared and hidden still brings it back at the next unlock.
    floating_was_visible_ = floating_was_visible_ || floating_->isVisible();
    floating_->clear();
  }
  // The created-item marks refer to the closed wallet's items, so they are dropped.
  created_.clear();
  lock_screen_->prepare_lock();
  pages_->setCurrentWidget(lock_screen_);
  set_chrome_visible(false);
  search_->empty();
  update_count();
  tray_->set_state(CTovrinWalletSysTray::State::kLocked);
  update_title();
  // Clipboard content the wallet put there is cleared, and both timers stop so no idle check or
  // session tick runs while locked.
  clipboard_.clear_if_ours();
  idle_timer_.stop();
  session_timer_.stop();
  settings_.last_activity_time = clock::utc_seconds();
  settings_.lock_requested = false;
  settings_.sync_indicator = app::SyncIndicator::Idle;
  // A failure to save the settings is only traced; the wallet is already locked by then, so the
  // lock still reports success.
  try {
    settings_.save();
  } catch (const Exception& e) {
    trace("main window: saving the settings at the lock failed: %s\n", e.full_text_utf8().c_str());
  }
  emit wallet_locked();
  return true;
}

void CMainFrame::restore() {
  // Does nothing unless the lock screen is showing and the document is open.
  if (!is_locked() || !doc_.is_open()) return;
  lock_screen_->set_unlocked();
  // Armed before the page switch, so the first paint of the panes area traces the "ready"
  // milestone.
  static_cast<PanesArea*>(panes_area_)->expect_ready();
  tray_->set_state(CTovrinWalletSysTray::State::kUnlocked);
  // prepare_after_unlock runs before the panes become visible and show_after_unlock runs after,
  // with the signed-in state; a missing session counts as signed out.
  panes_->prepare_after_unlock();
  pages_->setCurrentWidget(panes_area_);
  const app::SettingsSession* session = doc_.session();
  panes_->show_after_unlock(session && session->signed_in());
  set_chrome_visible(true);
  update_count();
  update_title();
  // The idle time counts from the unlock, not from the earlier lock.
  settings_.last_activity_time = clock::utc_seconds();
  idle_timer_.start();
  session_timer_.start();
  // The first record selected by the refresh above has its message on the way, which loads it.
  if (!selection_message_pending_) record_view_->refresh();
  // std::exchange reads and clears the flag at once, so the floating window comes back once per
  // lock, and only if reload succeeds.
  if (floating_ && std::exchange(floating_was_visible_, false)) {
    if (floating_->reload(doc_)) floating_->show();
  }
  commands_->update();
  if (settings_.auto_update_check) main_commands_->on_update_check_request(0);
  tell_about_missing_tray();
  emit wallet_restored();
}

void CMainFrame::tell_about_missing_tray() {
  // Tells the user only when a tray option is on but no tray exists; the flag set in the settings
  // stops the notice from appearing again. It stays for thirty seconds.
  if (settings_.tray_notice_shown || tray_->available()) return;
  if (!settings_.close_to_tray && !settings_.minimize_to_tray) return;
  settings_.tray_notice_shown = true;
  status_bar_->showMessage(
      tr("This desktop shows no tray icons: closing the window quits Tovrin Wallet, and "
         "minimizing keeps it on the taskbar."),
      30'000);
}

void CMainFrame::open_floating_window() {
  if (is_locked() || !doc_.is_open()) return;
  // Made on first use and kept for the frame's life; later calls reuse it.
  if (!floating_) floating_ = std::make_unique<CFloatingRecordWnd>(settings_, clipboard_);
  floating_->open_selected(doc_);
}

void CMainFrame::update_clipboard_countdown() {
  // With no countdown running, the status bar hides its countdown.
  if (const auto countdown = clipboard_.countdown())
    status_bar_->set_clipboard_countdown(app::to_qstring(countdown->label),
                                         countdown->seconds_left);
  else
    status_bar_->hide_clipboard_countdown();
}

void CMainFrame::first_run() {
  // If locking fails the wallet stays open and nothing more happens. If a wallet file exists, the
  // lock screen is left to ask for the password.
  if (!lock()) return;
  if (doc_.wallet_file_exists()) return;
  CChangePasswordDlg dialog(doc_, CChangePasswordDlg::Mode::kCreate, this);
  // Accepting the create dialog with the document open shows the panes; anything else, including a
  // cancel, posts the exit command.
  if (dialog.exec() == QDialog::Accepted && doc_.is_open())
    restore();
  else
    app::post_command(this, command::kExit);
}

void CMainFrame::erase_all_data() {
  // Asks first; if the erase throws, the error is shown and the views keep what they hold.
  if (!confirm_erase_all_data()) return;

  try {
    doc_.erase_all_data();
  } catch (const Exception& e) {
    wallet_message_box(app::to_qstring(e.full_text()), QMessageBox::Critical);
    return;
  }
  // After the erase every view lets go of its data, the floating window is not brought back, and
  // the posted first-run command locks and goes through first_run's checks.
  panes_->clear();
  record_view_->clear();
  if (floating_) floating_->clear();
  floating_was_visible_ = false;
  main_commands_->clear_sync_alert();
  clipboard_.clear_if_ours();
  settings_.sync_indicator = app::SyncIndicator::Idle;
  app::post_command(this, command::kFirstRun);
}

void CMainFrame::exit_application() {
  // A second call while the exit is running returns at once; exiting_ is cleared again if saving
  // fails, so a later exit can run the whole procedure.
  if (exiting_) return;
  exiting_ = true;
  clipboard_.clear_if_ours();
  if (floating_) {
    floating_->store_settings();
    floating_->clear();
  }
  close_popups();
  // Locked, the panes are out of sight: their layout then says nothing worth keeping.
  if (!is_locked()) panes_->save_layout();
  // The geometry is stored before lock_close, which saves it with the wallet only if the settings
  // are saved there.
  remember_geometry();
  idle_timer_.stop();
  session_timer_.stop();
  try {
    doc_.lock_close(true);
  } catch (const Exception& e) {
    wallet_message_box(tr("The wallet could not be saved:\n%1").arg(app::to_qstring(e.full_text())),
                       QMessageBox::Critical);
    exiting_ = false;
    return;
  }
  // close() reaches closeEvent with exiting_ set, so the base class closes the window instead of
  // hiding it or posting another exit.
  tray_->stop();
  close();
  QCoreApplication::quit();
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  // A close not started by exit_application is ignored and turned into hiding to the tray or an
  // exit command, so the saving exit procedure always runs.
  if (!exiting_) {
    event->ignore();
    // With a tray the window hides there; without one, closing it ends the application.
    if (settings_.close_to_tray && tray_->available())
      hide_to_tray();
    else
      app::post_command(this, command::kExit);
    return;
  }
  QMainWindow::closeEvent(event);
}

void CMainFrame::hide_to_tray() {
  // Pop-ups close before hiding so none is left on screen without its window.
  close_popups();
  hide();
  tray_->show_balloon(
      tr("Tovrin Wallet is minimized to the system tray.\nClick on tray icon to open."),
      CTovrinWalletSysTray::Severity::kInformation);
}

void CMainFrame::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // Any state change closes the pop-ups and records the window type at once. Hiding to the tray is
  // queued, so it runs after Qt has finished handling the minimise.
  if (event->type() == QEvent::WindowStateChange) {
    close_popups();
    settings_.window_type = isMaximized() ? kMaximised : isMinimized() ? 1 : 0;
    if (isMinimized() && settings_.minimize_to_tray && tray_->available())
      QMetaObject::invokeMethod(this, &CMainFrame::hide_to_tray, Qt::QueuedConnection);
  }
}

void CMainFrame::moveEvent(QMoveEvent* event) {
  QMainWindow::moveEvent(event);
  // Pop-ups are placed relative to the window, so moving or resizing closes them.
  close_popups();
}

void CMainFrame::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  close_popups();
}

// ---- Activity and timers

void CMainFrame::note_activity() {
  app::note_activity(settings_, clock::utc_seconds());
  // The session's tick stamps restart too, so its quiet intervals count from this activity.
  if (app::SettingsSession* session = doc_.session()) session->reset_tick_stamps();
}

void CMainFrame::idle_lock_check() {
  const bool syncing = settings_.sync_indicator == app::SyncIndicator::Syncing;
  // app::idle_lock_step decides from the lock interval, the last activity, the time now, whether a
  // sync is running and whether a lock was already requested; this method only carries out the
  // step it returns.
  switch (app::idle_lock_step(settings_.lock_interval, settings_.last_activity_time,
                              clock::utc_seconds(), syncing, settings_.lock_requested)) {
    case app::IdleLockStep::kTouchActivity:
      settings_.last_activity_time = clock::utc_seconds();
      break;
    case app::IdleLockStep::kRequestLock:
      // The lock goes through the window registry rather than calling lock() directly.
      WalletWindows::instance().request_lock();
      break;
    case app::IdleLockStep::kNothing:
      break;
  }
}

void CMainFrame::session_tick() {
  app::SettingsSession* session = doc_.session();
  // Without a session nothing runs. A failed tick is only traced, and the timer keeps firing.
  if (!session) return;
  try {
    session->tick();
  } catch (const Exception& e) {
    trace("main window: the session's housekeeping failed: %s\n", e.full_text_utf8().c_str());
  }
}

// ---- Messages and commands

bool CMainFrame::event(QEvent* event) {
  // The base class handles the event first, so on an update request the panes area has already
  // painted when take_drawn is asked; the milestone is traced once per unlock.
  const bool handled = QMainWindow::event(event);
  // The window draws its changed widgets, children after parents, on an update request.
  if (event->type() == QEvent::UpdateRequest && static_cast<PanesArea*>(panes_area_)->take_drawn())
    trace_milestone("ready");
  return handled;
}

void CMainFrame::customEvent(QEvent* event) {
  // Other event types go to the base class; a WalletEvent carries either a command id or a message
  // id with its wparam.
  if (event->type() != WalletEvent::type()) return QMainWindow::customEvent(event);
  auto* wallet_event = static_cast<WalletEvent*>(event);
  if (wallet_event->kind() == WalletEvent::Kind::kCommand)
    handle_command(wallet_event->id());
  else
    handle_message(wallet_event->id(), wallet_event->wparam());
}

void CMainFrame::handle_command(int id) {
  switch (id) {
    case command::kLock:
      // Lock and erase are ignored while a sync runs; the kLockRequest message locks without this
      // check.
      if (settings_.sync_indicator != app::SyncIndicator::Syncing) lock();
      break;
    case command::kRestore:
      restore();
      break;
    case command::kFirstRun:
      first_run();
      break;
    case command::kEraseAllData:
      if (settings_.sync_indicator != app::SyncIndicator::Syncing) erase_all_data();
      break;
    case command::kOpenFromTray:
      show_window();
      break;
    case command::kExit:
      exit_application();
      break;
    default:
      // The rest of the command table, under its enable rules.
      commands_->run(id);
      break;
  }
}

void CMainFrame::handle_message(int id, long wparam) {
  app::SettingsSession* session = doc_.session();
  switch (id) {
    case message::kWakeUi:
      // Drains the work queued for the main thread, which posts kWakeUi to be run.
      wallet::MainThread::instance().drain();
      break;
    case message::kLockRequest:
      lock();
      break;
    case message::kRecordSetRequeried:
      // While locked the lists wait for the restore, which fills them.
      if (is_locked()) break;
      panes_->refresh_records();
      update_count();
      break;
    case message::kDatabaseChanged:
      // While locked, only the created marks are cleared and the sync close requested; the views
      // refresh at the next restore.
      if (!is_locked()) {
        panes_->refresh_all();
        update_count();
        record_view_->refresh();
        // A replaced database may give the floating window's record id to another record.
        if (floating_ && static_cast<unsigned>(wparam) == wallet::kEverythingChanged)
          floating_->clear();
        if (floating_ && floating_->isVisible()) floating_->reload(doc_);
      }
      created_.clear();
      if (static_cast<unsigned>(wparam) == wallet::kEverythingChanged)
        WalletWindows::instance().request_sync_close();
      break;
    case message::kSelectionChanged:
      // Cleared first, so a selection change made while refreshing posts a new message.
      selection_message_pending_ = false;
      if (!is_locked() && doc_.is_open()) record_view_->refresh();
      break;
    case message::kFloatingRequested:
      commands_->run(command::kFloatingWindow);
      break;
    case message::kPreviousRecord:
      panes_->records_view()->select_previous();
      break;
    case message::kNextRecord:
      panes_->records_view()->select_next();
      break;
    case message::kUnsyncedChanges:
      main_commands_->show_sync_alert();
      break;
    case message::kUpdateCheck:
      main_commands_->on_update_check_request(wparam);
      break;
    case message::kVersionChecked:
      main_commands_->on_version_checked(wparam);
      break;
    case message::kSyncStatus:
      on_sync_status(wparam);
      // on_sync_status updates the indicator first, so after_sync_status sees the new value.
      main_commands_->after_sync_status(app::status_of(wparam));
      break;
    case message::kAskLoginKnown:
    case message::kAskLogin:
    case message::kProxyAuth:
      // The account dialogs come with the account windows; until then the question is declined
      // and the task ends as canceled rather than waiting for ever.
      if (session) session->answer_ask(false);
      break;
    case message::kServerMessage:
      // Server messages have no handler here, so the main service's thread is abandoned.
      if (session) session->abandon_thread(wallet::Session::kMainServiceIndex);
      break;
    default:
      break;
  }
}

void CMainFrame::on_sync_status(long word) {
  switch (app::status_of(word)) {
    case status::kStarted:
      settings_.sync_indicator = app::SyncIndicator::Syncing;
      break;
    case status::kFailed:
      settings_.sync_indicator = app::SyncIndicator::Failed;
      break;
    case status::kFinished:
      // Finished goes back to idle only from Syncing, so a finish reported after a failure keeps
      // the Failed indicator.
      if (settings_.sync_indicator == app::SyncIndicator::Syncing)
        settings_.sync_indicator = app::SyncIndicator::Idle;
      break;
    case status::kCanceled:
      settings_.sync_indicator = app::SyncIndicator::Idle;
      break;
    default:
      break;
  }
}

void CMainFrame::on_record_set_requeried() {
  // Posted, so the refresh runs later from the event loop, and handle_message skips it while
  // locked.
  app::post_message(this, message::kRecordSetRequeried);
}

void CMainFrame::on_selection_changed() {
  // The view shows the record selected when the message arrives: one message is enough for any
  // number of changes before it.
  if (std::exchange(selection_message_pending_, true)) return;
  app::post_message(this, message::kSelectionChanged);
}

}  // namespace tovr::ui
