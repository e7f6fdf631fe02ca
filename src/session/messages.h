#pragma once
// The names that travel between the session and its worker threads through MainThread: the tasks
// a thread runs, the events it posts, the calls it makes on the user-interface thread, its
// question to the user, and their parameters. Each name is defined here once; the session and the
// threads use these constants.
#include <string_view>

#include "service/account_info.h"
#include "service/tovr_client.h"
#include "session/auth_state.h"

namespace tovr::wallet {

/// Task names, with the thread index that runs them (Session::start_task).
namespace task {
inline constexpr std::u16string_view kSync = u"sync";      // 0: with "with_server", versions
inline constexpr std::u16string_view kLogin = u"login";    // 0: no parameters
inline constexpr std::u16string_view kSignup = u"signup";  // 0: "username", "password"
inline constexpr std::u16string_view kAdjustTime = u"adjust_time";             // 1: no parameters
inline constexpr std::u16string_view kCheckNewVersion = u"check_new_version";  // 2: "cookie"
inline constexpr std::u16string_view kDownloadUpdate = u"download_update";     // 2: see Session
}  // namespace task

/// Parameters of tasks and events, besides those named by the account state and the update check.
namespace param {
/// Added to every task by the session: the task's number on its index.
inline constexpr std::u16string_view kTask = u"__task";
/// Added to every event by the thread: the handle of its session (Session::handle).
inline constexpr std::u16string_view kSession = u"__session";
/// "sync": true for a sync with the account's copy, false for one with another device.
inline constexpr std::u16string_view kWithServer = u"with_server";
/// "signup": the new account's user name and password.
inline constexpr std::u16string_view kUsername = service::account_key::kUsername;
inline constexpr std::u16string_view kPassword = service::question::kPassword;
/// The update tasks and their events: the caller's number, returned with the result.
inline constexpr std::u16string_view kCookie = u"cookie";
/// "download_update" and "download_complete": where the image goes (a template) and where it
/// went; the temporary folder of the download; the answer's content type.
inline constexpr std::u16string_view kFilePath = u"file_path";
inline constexpr std::u16string_view kTempDir = u"temp_dir";
inline constexpr std::u16string_view kContentType = u"content_type";
/// "update_status": the status code, the progress text and the ratio.
inline constexpr std::u16string_view kStatus = u"status";
inline constexpr std::u16string_view kMessage = u"mesg";
inline constexpr std::u16string_view kRatio = u"ratio";
}  // namespace param

/// Events, posted by the threads and delivered by Session::dispatch_event.
namespace event {
inline constexpr std::u16string_view kUpdateStatus = u"update_status";
inline constexpr std::u16string_view kVersionCheckComplete = u"version_check_complete";
inline constexpr std::u16string_view kDownloadComplete = u"download_complete";
}  // namespace event

/// Calls, handled by Session::on_call on the user-interface thread; the data each carries is
/// told there and, for the sync's calls, in session/sync_calls.h.
namespace call {
inline constexpr std::u16string_view kTaskError = u"task_error";
inline constexpr std::u16string_view kGetAuthInfoToken = u"get_auth_info_token";
inline constexpr std::u16string_view kSetAuthInfo = u"set_auth_info";
inline constexpr std::u16string_view kSetAuthToken = u"set_auth_token";
inline constexpr std::u16string_view kGetProxyAuth = u"get_proxy_auth";
inline constexpr std::u16string_view kSetProxyAuth = u"set_proxy_auth";
inline constexpr std::u16string_view kConnected = u"connected";
// The sync's calls of thread 0.
inline constexpr std::u16string_view kGetDbStat = u"get_db_stat";
inline constexpr std::u16string_view kCheckDbStat = u"check_db_stat";
inline constexpr std::u16string_view kGetDatabase = u"get_database";
inline constexpr std::u16string_view kPutDatabase = u"put_database";
inline constexpr std::u16string_view kRecordClaimedIds = u"record_claimed_ids";
inline constexpr std::u16string_view kSettleClaimedIds = u"settle_claimed_ids";
inline constexpr std::u16string_view kSyncComplete = u"sync_complete";
inline constexpr std::u16string_view kGetDbKey = u"get_db_key";
}  // namespace call

/// The one ask of the threads: a question to the user, its kind in kType.
inline constexpr std::u16string_view kAskUser = u"ask_user";

/// The questions: the service client's (service::question) and the session's own.
namespace question {
inline constexpr std::u16string_view kType = u"type";
inline constexpr std::u16string_view kLogin = service::question::kLogin;
inline constexpr std::u16string_view kServerMessage = service::question::kServerMessage;
/// Proxy credentials: asked with the user name and password last tried, answered with the
/// entered ones (service::question::kUsername and kPassword), which are then kept under the
/// account state's key of the same name.
inline constexpr std::u16string_view kProxyAuth = auth_key::kProxyAuth;
}  // namespace question

}  // namespace tovr::wallet
