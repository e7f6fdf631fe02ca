#pragma once
// MainCommands: what the main window's commands do, installed as the handlers of its command
// table (ui/command_table.h). The lock, restore, first-run, erase, open and exit procedures stay
// with the window (ui/main_frame.h) and are posted to it; the commands whose windows are not part
// of the application yet (the record and type dialogs, preferences, about, the password
// assistant, CSV exchange, the floating window, the sync button) get no handler here and show
// disabled until those windows install theirs.
//
// It also keeps the toolbar's sync alert picture (local changes not yet synchronised) and the
// automatic update check's timer. GUI thread only.
#include <QObject>
#include <QTimer>
#include <QUrl>
#include <functional>

#include "app/document.h"
#include "app/settings.h"

namespace tovr::ui {

class CMainFrame;

class MainCommands : public QObject {
  Q_OBJECT

 public:
  /// The web site behind the Help menu and the sign-up banner.
  static QUrl web_page(const QString& path);

  /// frame, settings and doc must outlive this object; installs the handlers on the frame's
  /// command table.
  MainCommands(CMainFrame& frame, app::Settings& settings, app::CTovrinWalletDoc& doc);

  /// How web pages are opened (the application's link opener by default; tests record).
  void set_url_opener(std::function<void(const QUrl&)> opener) { open_url_ = std::move(opener); }
  void open_url(const QUrl& url) const;

  /// The show procedure for the commands that open a window over the wallet: the main window is
  /// shown and raised; while locked the tray says so (balloon 1005) and the answer is false.
  bool show_unless_locked();

  /// Message 2041: local changes wait for a sync; the Sync button shows the alert picture, unless
  /// it does already or a sync runs. Sync state 1 is read from the settings.
  void show_sync_alert();
  /// The Sync button shows its normal picture again.
  void clear_sync_alert();
  bool sync_alert_shown() const { return sync_alert_shown_; }
  /// Every second: posts 2041 when the wallet is open, signed in and changed since the last
  /// server sync.
  void check_unsynced_changes();

  /// After a status report of the sync thread (status codes of wallet::status): a finished sync
  /// clears the alert; a finished or failed one closes the banner when signed in.
  void after_sync_status(int status);

  /// Message 2043: wparam 0 starts the automatic check's timer (103, 60 s, once), otherwise the
  /// check runs at once for the asking window.
  void on_update_check_request(long cookie);
  /// Message 2044: the check's time is stored and the settings saved.
  void on_version_checked(long cookie);
  bool update_timer_active() const { return update_timer_.isActive(); }

 private:
  void install();
  void sync(bool with_server);
  void sign_off();
  void tray_lock();
  void open_local_document(const QString& name);

  CMainFrame& frame_;
  app::Settings& settings_;
  app::CTovrinWalletDoc& doc_;
  std::function<void(const QUrl&)> open_url_;
  bool sync_alert_shown_ = false;
  bool manual_update_check_ = false;
  bool automatic_update_check_started_ = false;
  QTimer unsynced_timer_;
  QTimer update_timer_;  // 103
};

}  // namespace tovr::ui
