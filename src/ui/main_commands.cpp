/*
 * Installs the handlers of the main window's command table and carries them out against the frame,
 * the settings and the document. The window procedures (lock, erase, open from tray, exit) are
 * posted to the frame to run later from the event loop; the rest act in place: sync, sign in and
 * off, search, pane focus, delete and duplicate, web pages and installed documents. A one-second
 * timer polls for local changes not yet synchronised and posts a message to the frame;
 * show_sync_alert and clear_sync_alert swap the Sync action's picture and tooltip. A single-shot
 * timer starts the automatic update check a minute after its first request, unless a manual check
 * came first.
 */
#include "ui/main_commands.h"

#include <QAction>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>

#include "app/file_time.h"
#include "app/wallet_event.h"
#include "app/window_ids.h"
#include "core/clock.h"
#include "core/trace.h"
#include "session/session.h"
#include "sync/versions.h"
#include "ui/artwork.h"
#include "ui/command_table.h"
#include "ui/main_frame.h"
#include "ui/main_panes.h"
#include "ui/markup/link_opener.h"
#include "ui/message_box.h"
#include "ui/quick_search_bar.h"
#include "ui/record_types_view.h"
#include "ui/records_view.h"
#include "ui/sys_tray.h"
#include "ui/wallet_windows.h"

namespace tovr::ui {

namespace {

namespace c = app::command;
namespace status = wallet::status;
using Severity = CTovrinWalletSysTray::Severity;

// The product's web site: help pages and the account sign-up page.
constexpr char kWebSite[] = "https://www.vandrel.com";
constexpr int kUnsyncedCheckMs = 1000;
constexpr int kUpdateCheckDelayMs = 60'000;

const QString kSyncPicture = QStringLiteral(":/icons/actions/sync.svg");
const QString kSyncAlertPicture = QStringLiteral(":/icons/actions/sync-alert.svg");

}  // namespace

// The path is appended to the site root, so each path begins with '/'.
QUrl MainCommands::web_page(const QString& path) { return QUrl(QLatin1String(kWebSite) + path); }

MainCommands::MainCommands(CMainFrame& frame, app::Settings& settings, app::CTovrinWalletDoc& doc)
    : QObject(&frame), frame_(frame), settings_(settings), doc_(doc) {
  // The default opener; set_url_opener can replace it.
  open_url_ = [](const QUrl& url) { LinkOpener().open(url.toString()); };
  // The poll runs for the whole life of this object; check_unsynced_changes does nothing while the
  // wallet is closed.
  unsynced_timer_.setInterval(kUnsyncedCheckMs);
  connect(&unsynced_timer_, &QTimer::timeout, this, &MainCommands::check_unsynced_changes);
  unsynced_timer_.start();
  update_timer_.setSingleShot(true);
  update_timer_.setInterval(kUpdateCheckDelayMs);
  // Skipped once a manual check has run or without a session; a failure is only traced, since the
  // user asked for nothing. Cookie 0 marks the automatic check.
  connect(&update_timer_, &QTimer::timeout, this, [this] {
    app::SettingsSession* session = doc_.session();
    if (manual_update_check_ || !session) return;
    try {
      session->check_new_version(0);
    } catch (const Exception& e) {
      trace("main window: the automatic update check did not start: %s\n",
            e.full_text_utf8().c_str());
    }
  });
  install();
}

void MainCommands::open_url(const QUrl& url) const {
  if (open_url_) open_url_(url);
}

void MainCommands::install() {
  CommandTable& table = frame_.commands();
  // Each handler posts its command to the frame rather than running the procedure inside the
  // handler.
  auto post = [this](int id) { return [this, id] { app::post_command(&frame_, id); }; };
  // The window's own procedures.
  for (int id : {c::kLock, c::kEraseAllData, c::kOpenFromTray, c::kExit})
    table.set_handler(id, post(id));
  table.set_handler(c::kTrayExit, post(c::kExit));
  table.set_handler(c::kClose, [this] { frame_.close(); });
  table.set_handler(c::kTrayLock, [this] { tray_lock(); });

  table.set_handler(c::kSyncWithServer, [this] { sync(true); });
  table.set_handler(c::kSyncWithDevice, [this] { sync(false); });
  // Only flips the setting.
  table.set_handler(c::kAutoSync, [this] { settings_.auto_sync = !settings_.auto_sync; });
  table.set_handler(c::kSignIn, [this] {
    if (app::SettingsSession* session = doc_.session()) session->start_login();
  });
  table.set_handler(c::kSignOff, [this] { sign_off(); });

  table.set_handler(c::kSearch, [this] {
    if (doc_.is_open()) frame_.search_bar().focus_and_select();
  });
  table.set_handler(c::kNextPane, [this] { frame_.panes().focus_next_pane(true); });
  table.set_handler(c::kPreviousPane, [this] { frame_.panes().focus_next_pane(false); });

  table.set_handler(c::kDeleteType, [this] {
    // Cancel is the default button, so pressing Enter on the question deletes nothing.
    if (wallet_message_box(tr("Delete this type permanently?\nThis operation CANNOT be undone."),
                           QMessageBox::Question, QMessageBox::Ok | QMessageBox::Cancel,
                           QMessageBox::Cancel) == QMessageBox::Ok)
      frame_.panes().types_view()->delete_selected_type();
  });
  table.set_handler(c::kDeleteRecord, [this] {
    if (wallet_message_box(tr("Delete this record permanently?\nThis operation CANNOT be undone."),
                           QMessageBox::Question, QMessageBox::Ok | QMessageBox::Cancel,
                           QMessageBox::Cancel) == QMessageBox::Ok)
      frame_.panes().records_view()->delete_selected_record();
  });
  table.set_handler(c::kDuplicateType,
                    [this] { frame_.panes().types_view()->duplicate_selected_type(); });
  table.set_handler(c::kDuplicateRecord,
                    [this] { frame_.panes().records_view()->duplicate_selected_record(); });

  const std::pair<int, const char*> pages[] = {{c::kHomePage, "/wallet/"},
                                               {c::kFaq, "/wallet/faq/"},
                                               {c::kTermsOfService, "/info/tos"},
                                               {c::kSupport, "/"},
                                               {c::kContact, "/info/contact/"}};
  // Each handler captures its own copy of its URL.
  for (const auto& [id, path] : pages) {
    const QUrl url = web_page(QLatin1String(path));
    table.set_handler(id, [this, url] { open_url(url); });
  }
  table.set_handler(c::kLicense, [this] { open_local_document(QStringLiteral("EULA.rtf")); });
  table.set_handler(c::kUserGuide, [this] {
    open_local_document(QStringLiteral("Tovrin Wallet for Linux Users Guide.pdf"));
  });
  table.update();
}

// The window is shown and raised even while locked; the balloon then explains why nothing else
// opens.
bool MainCommands::show_unless_locked() {
  frame_.show_window();
  if (!frame_.is_locked()) return true;
  frame_.tray().show_balloon(tr("Tovrin Wallet is locked.\nPlease unlock to continue."),
                             Severity::kError);
  return false;
}

void MainCommands::sync(bool with_server) {
  app::SettingsSession* session = doc_.session();
  // Nothing happens while the wallet is closed or without a session.
  if (!doc_.is_open() || !session) return;
  // Open dialogs show what the sync may replace: they close first.
  if (with_server) WalletWindows::instance().request_sync_close();
  try {
    session->start_sync(with_server);
  } catch (const Exception& e) {
    show_error(e);
  }
}

void MainCommands::sign_off() {
  app::SettingsSession* session = doc_.session();
  if (!session) return;
  // The stored session is cleared before the call, so it is forgotten even when sign_off throws.
  settings_.session.clear();
  try {
    session->sign_off(true);
  } catch (const Exception& e) {
    show_error(e);
  }
  // When the sign-off failed and the session is still signed in, the banner is left as it is; the
  // alert is cleared either way.
  if (!session->signed_in() && !frame_.panes().banner_visible())
    frame_.panes().set_banner_visible(true);
  clear_sync_alert();
}

void MainCommands::tray_lock() {
  // Locking is refused while the sync indicator reads Syncing; an already locked window is not
  // asked again.
  if (settings_.sync_indicator == app::SyncIndicator::Syncing) {
    frame_.tray().show_balloon(
        tr("Can\u2019t lock while sync in progress.\nPlease try again later."), Severity::kError);
    return;
  }
  if (!frame_.is_locked()) WalletWindows::instance().request_lock();
}

void MainCommands::open_local_document(const QString& name) {
  // The document is looked for in the installation folder; a missing one is reported, not opened.
  const QString path = app::to_qstring(settings_.install_folder) + QLatin1Char('/') + name;
  if (!QFileInfo::exists(path)) {
    wallet_message_box(tr("The document \"%1\" is not installed.").arg(path), QMessageBox::Warning);
    return;
  }
  // A document of the installation, not a link: the desktop opens it with its own program.
  QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

// ---- Sync alert

void MainCommands::show_sync_alert() {
  // The flag keeps the one-second poll from setting the icon again and again; no alert appears
  // while a sync runs.
  if (sync_alert_shown_ || settings_.sync_indicator == app::SyncIndicator::Syncing) return;
  sync_alert_shown_ = true;
  QAction* sync = frame_.commands().action(c::kSyncWithServer);
  sync->setIcon(artwork_icon(kSyncAlertPicture));
  sync->setToolTip(tr("Sync with Server: there are changes to synchronize (%1)")
                       .arg(sync->shortcut().toString(QKeySequence::NativeText)));
}

void MainCommands::clear_sync_alert() {
  if (!sync_alert_shown_) return;
  sync_alert_shown_ = false;
  QAction* sync = frame_.commands().action(c::kSyncWithServer);
  sync->setIcon(artwork_icon(kSyncPicture));
  // The table's own tooltip for the command is put back, replacing the alert's text.
  sync->setToolTip(frame_.commands().tooltip(c::kSyncWithServer));
}

void MainCommands::check_unsynced_changes() {
  app::SettingsSession* session = doc_.session();
  // Once the alert is shown the poll posts nothing until it is cleared; only the local-changes
  // flag counts.
  if (sync_alert_shown_ || !doc_.is_open() || !session || !session->signed_in()) return;
  if (session->sync_needed_flags() & sync::kLocalChanged)
    app::post_message(&frame_, app::message::kUnsyncedChanges);
}

void MainCommands::after_sync_status(int code) {
  if (code == status::kFinished) clear_sync_alert();
  // For example a failed sync keeps the alert but still hides the banner when signed in.
  if (code == status::kFinished || code == status::kFailed) {
    app::SettingsSession* session = doc_.session();
    if (session && session->signed_in() && frame_.panes().banner_visible())
      frame_.panes().set_banner_visible(false);
  }
}

// ---- Update check

void MainCommands::on_update_check_request(long cookie) {
  // Only the first automatic request starts the timer; later ones are ignored.
  if (cookie == 0) {
    if (automatic_update_check_started_) return;
    automatic_update_check_started_ = true;
    update_timer_.start();
    return;
  }
  // Set before the check, so an automatic timer still pending finds it and skips its own check.
  manual_update_check_ = true;
  if (app::SettingsSession* session = doc_.session()) {
    try {
      session->check_new_version(static_cast<std::int32_t>(cookie));
    } catch (const Exception& e) {
      show_error(e);
    }
  }
}

void MainCommands::on_version_checked(long) {
  // The time of the check is stored as the high and low halves of a local file time; a failed save
  // is only traced.
  const app::FileTime now = app::local_file_time(clock::utc_seconds());
  settings_.last_update_ft_high = now.high;
  settings_.last_update_ft_low = now.low;
  try {
    settings_.save();
  } catch (const Exception& e) {
    trace("main window: saving the settings after an update check failed: %s\n",
          e.full_text_utf8().c_str());
  }
}

}  // namespace tovr::ui
