/*
 * Turns the wallet session's callbacks into window messages for one receiving QObject.
 * CSimpleSession posts proxy-authentication questions and wake-ups and sends status reports; its
 * log-in and server-message callbacks do nothing. CWalletSession adds the open wallet's log-in
 * questions, server messages, update-check and download results, and database-change notices. It
 * keeps the last offered credentials and update results so the receiver can read them back while
 * it handles the message. Posted messages carry their payloads as shared pointers. Both
 * destructors stop the session and trace, rather than throw, an Exception from stopping.
 */
#include "app/wallet_session.h"

#include <memory>

#include "app/shell_rules.h"
#include "app/wallet_event.h"
#include "app/window_ids.h"
#include "core/trace.h"

namespace tovr::app {

namespace {

// Destructors call this, so an Exception from stop is traced instead of leaving a destructor;
// other exception types are not caught here.
void stop_quietly(wallet::Session& session) {
  try {
    session.stop();
  } catch (const Exception& e) {
    trace("session: stopping failed: %s\n", e.full_text_utf8().c_str());
  }
}

}  // namespace

// ---- CSimpleSession

CSimpleSession::CSimpleSession(Settings& settings, QObject* receiver)
    : SettingsSession(settings), receiver_(receiver) {}

CSimpleSession::~CSimpleSession() { stop_quietly(*this); }

void CSimpleSession::ask_login(const std::u16string&, const std::u16string&, bool) {}

void CSimpleSession::show_server_message(const std::u16string&, const std::u16string&,
                                         const std::u16string&,
                                         const std::vector<std::u16string>&) {}

void CSimpleSession::ask_proxy_auth(const std::u16string& username,
                                    const std::u16string& password) {
  auto pair = std::make_shared<CredentialPair>();
  pair->username = username;
  pair->password = password;
  post_message(receiver_, message::kProxyAuth, 0, {}, std::move(pair));
}

void CSimpleSession::on_status(int status, const std::u16string& message, std::int32_t ratio) {
  send_message(receiver_, message::kSyncStatus, pack_status(status, ratio), to_qstring(message));
}

void CSimpleSession::wake_ui() { post_message(receiver_, message::kWakeUi); }

// ---- CWalletSession

CWalletSession::CWalletSession(Settings& settings, QObject* main_window)
    : CSimpleSession(settings, main_window) {
  // Each index sets one bit of the mask, so only these two reporting threads have their statuses
  // passed to on_status.
  set_status_mask((1u << kMainServiceIndex) | (1u << kAutoUpdateIndex));
}

CWalletSession::~CWalletSession() {
  stop_quietly(*this);
  std::u16string& password = pending_password_;
  // Overwrites the held characters through a volatile pointer so the stores cannot be dropped as
  // dead writes just before the string is freed; the size is unchanged, so exactly the stored
  // characters become zero.
  volatile char16_t* p = password.data();
  for (std::size_t i = 0; i < password.size(); ++i) p[i] = u'\0';
}

void CWalletSession::ask_login(const std::u16string& username, const std::u16string& password,
                               bool last_login_failed) {
  // The pair is stored before posting so the receiver can read it through pending_username and
  // pending_password when it handles the message; each new question replaces it.
  pending_username_ = username;
  pending_password_ = password;
  // Example: no account signed in and an empty user name posts kAskLogin; a retry with a known
  // name after a failed log-in posts kAskLoginKnown with wparam 1.
  if (signed_in() || !username.empty())
    post_message(receiver(), message::kAskLoginKnown, last_login_failed ? 1 : 0);
  else
    post_message(receiver(), message::kAskLogin);
}

void CWalletSession::show_server_message(const std::u16string& reason, const std::u16string& title,
                                         const std::u16string& message,
                                         const std::vector<std::u16string>& actions) {
  auto payload = std::make_shared<ServerMessagePayload>();
  payload->reason = reason;
  payload->title = title;
  payload->message = message;
  // Each action text is parsed here, in the given order, so the receiver gets parsed actions
  // rather than raw strings.
  for (const std::u16string& action : actions)
    payload->actions.push_back(service::parse_server_action(action));
  post_message(receiver(), message::kServerMessage, 0, {}, std::move(payload));
}

void CWalletSession::on_status(int status, const std::u16string& message, std::int32_t ratio) {
  // Only the auto-update thread's reports become kUpdateStatus; every other reporting index uses
  // kSyncStatus.
  const int id =
      reporting_index() == kAutoUpdateIndex ? message::kUpdateStatus : message::kSyncStatus;
  send_message(receiver(), id, pack_status(status, ratio), to_qstring(message));
}

void CWalletSession::on_version_check_complete(const std::u16string& version,
                                               const std::u16string& image_url, std::uint32_t,
                                               std::int32_t cookie) {
  // The results are stored before the send, so the receiver reads the new values; the cookie lets
  // it match the answer to its request, and updated_at is ignored.
  checked_version_ = version;
  checked_image_url_ = image_url;
  send_message(receiver(), message::kVersionChecked, cookie);
}

void CWalletSession::on_download_complete(const std::u16string& file_path, const std::u16string&,
                                          std::int32_t cookie) {
  downloaded_file_ = file_path;
  send_message(receiver(), message::kDownloaded, cookie);
}

bool CWalletSession::can_auto_sync() {
  return automatic_sync_allowed(settings().sync_indicator, settings().auto_sync,
                                sync_needed_flags(), sync_hint());
}

void CWalletSession::start_auto_sync() {
  start_sync(true);
  // Because this runs after start_sync, the hint stays set if start_sync throws.
  settings().start_up_hint = false;
}

void CWalletSession::on_db_changed(unsigned changes, wallet::WalletDB*) {
  // The database pointer is not passed on; the receiver gets only the change flags as wparam.
  post_message(receiver(), message::kDatabaseChanged, static_cast<long>(changes));
}

}  // namespace tovr::app
