#include "ui/main_frame.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QStackedWidget>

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
#include "ui/lock_screen_view.h"
#include "ui/message_box.h"
#include "ui/milestone.h"
#include "ui/wallet_windows.h"

namespace tovr::ui {

namespace {

using app::WalletEvent;
namespace message = app::message;
namespace command = app::command;
namespace status = wallet::status;

constexpr int kIdleLockMs = 1000;
constexpr int kSessionTickMs = 500;
constexpr int kMinimumWidth = 640;
constexpr int kMinimumHeight = 480;
constexpr std::int32_t kMaximised = 2;

// The page the wallet's panes fill. It notes when it is first drawn after an unlock: the moment
// the wallet is ready in front of the user.
class PanesArea : public QWidget {
 public:
  explicit PanesArea(QWidget* parent) : QWidget(parent) {
    setAccessibleName(QStringLiteral("Wallet"));
  }
  void expect_ready() { ready_pending_ = true; }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QWidget::paintEvent(event);
    if (ready_pending_) {
      ready_pending_ = false;
      trace_milestone("ready");
    }
  }

 private:
  bool ready_pending_ = false;
};

}  // namespace

CMainFrame::CMainFrame(app::Settings& settings, app::CTovrinWalletDoc& doc,
                       ClipboardService& clipboard, QWidget* parent)
    : QMainWindow(parent), settings_(settings), doc_(doc), clipboard_(clipboard) {
  setObjectName(QStringLiteral("WalletMainFrame"));
  setAccessibleName(QStringLiteral("Tovrin Wallet"));
  setWindowIcon(artwork_icon(kAppIcon));
  setMinimumSize(kMinimumWidth, kMinimumHeight);

  pages_ = new QStackedWidget(this);
  lock_screen_ = new CLockScreenView(doc_, pages_);
  panes_area_ = new PanesArea(pages_);
  pages_->addWidget(lock_screen_);
  pages_->addWidget(panes_area_);
  pages_->setCurrentWidget(lock_screen_);
  setCentralWidget(pages_);

  connect(lock_screen_, &CLockScreenView::unlocked, this,
          [this] { app::post_command(this, command::kRestore); });
  connect(lock_screen_, &CLockScreenView::erase_requested, this,
          [this] { app::post_command(this, command::kEraseAllData); });
  connect(lock_screen_, &CLockScreenView::exit_requested, this,
          [this] { app::post_command(this, command::kExit); });
  connect(lock_screen_, &CLockScreenView::erased_after_failures, this,
          [this] { app::post_command(this, command::kFirstRun); });

  lock_action_ = new QAction(tr("&Lock..."), this);
  lock_action_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
  lock_action_->setShortcutContext(Qt::WindowShortcut);
  connect(lock_action_, &QAction::triggered, this,
          [this] { app::post_command(this, command::kLock); });
  addAction(lock_action_);
  exit_action_ = new QAction(tr("E&xit"), this);
  exit_action_->setShortcut(QKeySequence::Quit);
  connect(exit_action_, &QAction::triggered, this,
          [this] { app::post_command(this, command::kExit); });
  addAction(exit_action_);

  idle_timer_.setInterval(kIdleLockMs);
  connect(&idle_timer_, &QTimer::timeout, this, &CMainFrame::idle_lock_check);
  session_timer_.setInterval(kSessionTickMs);
  connect(&session_timer_, &QTimer::timeout, this, &CMainFrame::session_tick);

  lock_action_->setEnabled(false);
  doc_.set_listener(this);
  WalletWindows::instance().set_main_window(this);
  place_window();
  update_title();
}

CMainFrame::~CMainFrame() {
  doc_.set_listener(nullptr);
  if (WalletWindows::instance().main_window() == this)
    WalletWindows::instance().set_main_window(nullptr);
}

void CMainFrame::start_up() { app::post_command(this, command::kFirstRun); }

bool CMainFrame::is_locked() const { return pages_->currentWidget() == lock_screen_; }

// ---- Window placement

void CMainFrame::place_window() {
  resize(std::max(settings_.window_width, kMinimumWidth),
         std::max(settings_.window_height, kMinimumHeight));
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
  if (is_locked() && lock_screen_->shows_password_panel())
    setWindowTitle(title + QStringLiteral(" - ") + tr("Enter Master Password"));
  else
    setWindowTitle(title);
}

void CMainFrame::show_window() {
  if (isMinimized())
    showNormal();
  else
    show();
  raise();
  activateWindow();
}

// ---- Lock and restore

bool CMainFrame::lock() {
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
  lock_screen_->prepare_lock();
  pages_->setCurrentWidget(lock_screen_);
  lock_action_->setEnabled(false);
  update_title();
  clipboard_.clear_if_ours();
  idle_timer_.stop();
  session_timer_.stop();
  settings_.last_activity_time = clock::utc_seconds();
  settings_.lock_requested = false;
  settings_.sync_indicator = app::SyncIndicator::Idle;
  try {
    settings_.save();
  } catch (const Exception& e) {
    trace("main window: saving the settings at the lock failed: %s\n", e.full_text_utf8().c_str());
  }
  emit wallet_locked();
  return true;
}

void CMainFrame::restore() {
  if (!is_locked() || !doc_.is_open()) return;
  lock_screen_->set_unlocked();
  static_cast<PanesArea*>(panes_area_)->expect_ready();
  pages_->setCurrentWidget(panes_area_);
  lock_action_->setEnabled(true);
  update_title();
  settings_.last_activity_time = clock::utc_seconds();
  idle_timer_.start();
  session_timer_.start();
  emit wallet_restored();
}

void CMainFrame::first_run() {
  if (!lock()) return;
  if (doc_.wallet_file_exists()) return;
  CChangePasswordDlg dialog(doc_, CChangePasswordDlg::Mode::kCreate, this);
  if (dialog.exec() == QDialog::Accepted && doc_.is_open())
    restore();
  else
    app::post_command(this, command::kExit);
}

void CMainFrame::erase_all_data() {
  if (!confirm_erase_all_data()) return;

  try {
    doc_.erase_all_data();
  } catch (const Exception& e) {
    wallet_message_box(app::to_qstring(e.full_text()), QMessageBox::Critical);
    return;
  }
  clipboard_.clear_if_ours();
  settings_.sync_indicator = app::SyncIndicator::Idle;
  app::post_command(this, command::kFirstRun);
}

void CMainFrame::exit_application() {
  if (exiting_) return;
  exiting_ = true;
  clipboard_.clear_if_ours();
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
  close();
  QCoreApplication::quit();
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  // Without a tray to hide in, closing the window ends the application.
  if (!exiting_) {
    event->ignore();
    app::post_command(this, command::kExit);
    return;
  }
  QMainWindow::closeEvent(event);
}

// ---- Activity and timers

void CMainFrame::note_activity() {
  app::note_activity(settings_, clock::utc_seconds());
  if (app::SettingsSession* session = doc_.session()) session->reset_tick_stamps();
}

void CMainFrame::idle_lock_check() {
  const bool syncing = settings_.sync_indicator == app::SyncIndicator::Syncing;
  switch (app::idle_lock_step(settings_.lock_interval, settings_.last_activity_time,
                              clock::utc_seconds(), syncing, settings_.lock_requested)) {
    case app::IdleLockStep::kTouchActivity:
      settings_.last_activity_time = clock::utc_seconds();
      break;
    case app::IdleLockStep::kRequestLock:
      WalletWindows::instance().request_lock();
      break;
    case app::IdleLockStep::kNothing:
      break;
  }
}

void CMainFrame::session_tick() {
  app::SettingsSession* session = doc_.session();
  if (!session) return;
  try {
    session->tick();
  } catch (const Exception& e) {
    trace("main window: the session's housekeeping failed: %s\n", e.full_text_utf8().c_str());
  }
}

// ---- Messages and commands

void CMainFrame::customEvent(QEvent* event) {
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
      break;
  }
}

void CMainFrame::handle_message(int id, long wparam) {
  app::SettingsSession* session = doc_.session();
  switch (id) {
    case message::kWakeUi:
      wallet::MainThread::instance().drain();
      break;
    case message::kLockRequest:
      lock();
      break;
    case message::kDatabaseChanged:
      if (wparam == 2) WalletWindows::instance().request_sync_close();
      break;
    case message::kSyncStatus:
      on_sync_status(wparam);
      break;
    case message::kAskLoginKnown:
    case message::kAskLogin:
    case message::kProxyAuth:
      // The account dialogs come with the account windows; until then the question is declined
      // and the task ends as canceled rather than waiting for ever.
      if (session) session->answer_ask(false);
      break;
    case message::kServerMessage:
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
  app::post_message(this, message::kRecordSetRequeried);
}

void CMainFrame::on_selection_changed() { app::post_message(this, message::kSelectionChanged); }

}  // namespace tovr::ui
