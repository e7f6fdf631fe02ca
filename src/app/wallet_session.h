#pragma once
// The session as the windows see it: its reports, questions and database changes become window
// messages (app/window_ids.h) for one receiver. CSimpleSession serves a dialog that runs tasks of
// its own (sign-up) while no wallet is open; CWalletSession is the session of the open wallet and
// talks to the main window.
//
// Thread: the user-interface thread, except wake_ui, which runs on whichever worker posted to the
// queue and only posts an event. Status messages are sent (handled before on_status returns), so
// reporting_index and the reporting thread's task are valid while the receiver handles them. The
// receiver must outlive the session; each session stops itself in its destructor.
#include <QObject>
#include <cstdint>
#include <string>
#include <vector>

#include "app/settings.h"
#include "app/settings_session.h"
#include "wallet/wallet_db.h"

namespace tovr::app {

class CSimpleSession : public SettingsSession {
 public:
  /// receiver gets the messages; settings keep the account state ("Session").
  CSimpleSession(Settings& settings, QObject* receiver);
  /// Stops the session (errors are traced).
  ~CSimpleSession() override;

  QObject* receiver() const { return receiver_; }

 protected:
  /// Stays open: a dialog's own session shows no log-in dialog.
  void ask_login(const std::u16string& username, const std::u16string& password,
                 bool last_login_failed) override;
  /// Stays open, as a log-in question does.
  void show_server_message(const std::u16string& reason, const std::u16string& title,
                           const std::u16string& message,
                           const std::vector<std::u16string>& actions) override;
  /// Posts kProxyAuth with a CredentialPair.
  void ask_proxy_auth(const std::u16string& username, const std::u16string& password) override;
  /// Sends kSyncStatus: wparam = pack_status(status, ratio), text = message.
  void on_status(int status, const std::u16string& message, std::int32_t ratio) override;
  /// Posts kWakeUi (any thread).
  void wake_ui() override;

 private:
  QObject* receiver_;
};

class CWalletSession : public CSimpleSession, public wallet::WalletDBMonitor {
 public:
  /// Status reports of threads 0 and 2 reach the main window.
  CWalletSession(Settings& settings, QObject* main_window);
  ~CWalletSession() override;

  /// The user name and password of the open log-in question.
  const std::u16string& pending_username() const { return pending_username_; }
  const std::u16string& pending_password() const { return pending_password_; }
  /// What the last update check offered, and the last downloaded image.
  const std::u16string& checked_version() const { return checked_version_; }
  const std::u16string& checked_image_url() const { return checked_image_url_; }
  const std::u16string& downloaded_file() const { return downloaded_file_; }

  /// Posts kDatabaseChanged with wparam = the change flags.
  void on_db_changed(unsigned changes, wallet::WalletDB* db) override;

 protected:
  /// Keeps the offered pair; kAskLoginKnown (wparam: last_login_failed) when an account is
  /// signed in or a user name is offered, else kAskLogin.
  void ask_login(const std::u16string& username, const std::u16string& password,
                 bool last_login_failed) override;
  /// Posts kServerMessage with a ServerMessagePayload.
  void show_server_message(const std::u16string& reason, const std::u16string& title,
                           const std::u16string& message,
                           const std::vector<std::u16string>& actions) override;
  /// Thread 2 reports as kUpdateStatus, the others as kSyncStatus.
  void on_status(int status, const std::u16string& message, std::int32_t ratio) override;
  void on_version_check_complete(const std::u16string& version, const std::u16string& image_url,
                                 std::uint32_t updated_at, std::int32_t cookie) override;
  void on_download_complete(const std::u16string& file_path, const std::u16string& content_type,
                            std::int32_t cookie) override;
  /// app/shell_rules.h automatic_sync_allowed, with the session's start-up hint.
  bool can_auto_sync() override;
  /// Starts the server sync and clears the start-up hint.
  void start_auto_sync() override;

 private:
  std::u16string pending_username_;
  std::u16string pending_password_;
  std::u16string checked_version_;
  std::u16string checked_image_url_;
  std::u16string downloaded_file_;
};

}  // namespace tovr::app
