// The session's side of the worker threads' traffic: events, calls and questions, delivered on
// the user-interface thread while it drains MainThread, and the answers to questions.
#include "service/http_errors.h"
#include "service/server_message.h"
#include "session/async_thread.h"
#include "session/main_thread.h"
#include "session/messages.h"
#include "session/session.h"

namespace tovr::wallet {
namespace {

using service::JsonObject;

}  // namespace

// ---- Events

void Session::dispatch_event(const std::u16string& name, const JsonObject& parameters, int index) {
  // A status update is the one event taken from every thread index; it is forwarded unchanged with
  // its status, message and ratio.
  if (name == event::kUpdateStatus) {
    report_status(index, parameters.get_int(param::kStatus), parameters.get_text(param::kMessage),
                  parameters.get_int(param::kRatio));
    return;
  }
  // Version-check and download events from any other index are dropped silently, as is an unknown
  // event name from the auto-update index.
  if (index != kAutoUpdateIndex) return;
  if (name == event::kVersionCheckComplete) {
    // The thread posts only answers that carry the three fields.
    const std::u16string image_url = parameters.get_text(update_key::kImageUrl);
    // The checked image URL and digest are stored before the override is called, so they are
    // already in place while it runs.
    checked_image_url_ = image_url;
    checked_image_ = read_update_digest(parameters);
    on_version_check_complete(
        parameters.get_text(update_key::kVersion), image_url,
        static_cast<std::uint32_t>(parameters.get_int(update_key::kUpdatedAt)),
        parameters.get_int(param::kCookie));
  } else if (name == event::kDownloadComplete) {
    on_download_complete(parameters.get_text(param::kFilePath),
                         parameters.get_text(param::kContentType),
                         parameters.get_int(param::kCookie));
  }
}

void Session::on_task_error(const Exception& error, int index, std::int32_t task) {
  const auto slot = static_cast<std::size_t>(index);
  // A task that ends after a newer one was started on its index (canceled, it kept its thread
  // and reported late) was given up for the newer task, whose error slot this is.
  if (task != task_numbers_.at(slot)) {
    report_status(index, status::kCanceled, {}, kNoRatio);
    return;
  }
  // A cancellation is stored in the slot too; only the reported status differs, kCanceled instead
  // of kFailed.
  errors_[slot].assign(error);
  report_status(index, is_cancellation(error) ? status::kCanceled : status::kFailed, {}, kNoRatio);
}

// ---- Calls

void Session::on_call(const std::u16string& name, service::MessageData data, AsyncThread& sender) {
  // Each branch answers in place through data; a name that no branch matches reaches the final
  // throw.
  const int index = sender.index();
  if (name == call::kTaskError) {
    on_task_error(data.as<const Exception>(), index, sender.task_number());
  } else if (name == call::kGetAuthInfoToken) {
    JsonObject& out = data.as<JsonObject>();
    const JsonObject info = auth_.auth_info();
    // Each text entry of the auth info is set on the caller's object, adding or overwriting that
    // key; other keys are left as they were.
    for (const auto& [key, value] : info.entries()) out.set_text(key, value);
  } else if (name == call::kSetAuthInfo) {
    auth_.set_account(data.as<const JsonObject>());
    // Each setter marks auth_dirty_; the two get branches leave it unchanged.
    auth_dirty_ = true;
  } else if (name == call::kSetAuthToken) {
    auth_.set_auth_token(data.as<const JsonObject>().get_text(service::account_key::kAuthToken));
    auth_dirty_ = true;
  } else if (name == call::kGetProxyAuth) {
    data.as<std::u16string>() = auth_.proxy_auth();
  } else if (name == call::kSetProxyAuth) {
    auth_.set_proxy_auth(data.as<const std::u16string>());
    auth_dirty_ = true;
  } else if (name == call::kConnected && index == kMainServiceIndex) {
    const JsonObject& in = data.as<const JsonObject>();
    // The server's database version and copy size and modified time replace the stored values
    // before the connected status is reported.
    dbv_server_ = in.get_int(auth_key::kDbvServer);
    auth_.set_server_copy(in.get_text(auth_key::kSdbSize), in.get_text(auth_key::kSdbModified));
    auth_dirty_ = true;
    report_status(index, status::kConnected, {}, kNoRatio);
  } else if (index != kMainServiceIndex || !on_sync_call(name, data)) {
    // Fail the worker rather than release it as if its call had been served.
    throw InternalError(u"the session does not handle this call");
  }
}

// ---- Questions

int Session::open_question_index() {
  // Scans the indexes in order and returns the first whose flag is set and whose thread still has
  // a kAskUser ask pending; stale flags it meets are cleared along the way. Returns -1 when no
  // question is open.
  for (int i = 0; i < kThreadCount; ++i) {
    const auto slot = static_cast<std::size_t>(i);
    if (!question_open_[slot]) continue;
    AsyncThread* thread = threads_[slot];
    std::optional<service::QueuedMessage> pending;
    // A null thread leaves pending empty, so its flag is cleared below.
    if (thread) pending = thread->pending_message();
    if (pending && pending->kind == service::MessageKind::ask && pending->name == kAskUser)
      return i;
    question_open_[slot] = false;  // answered or gone meanwhile
  }
  return -1;
}

bool Session::on_ask(const std::u16string& name, service::MessageData data, AsyncThread& sender) {
  if (name != kAskUser) return false;
  const int index = sender.index();
  // Example: thread 2 has an open question and thread 0 asks; open is 2, not 0, so thread 0 is
  // declined. A second ask from thread 2 itself is accepted.
  const int open = open_question_index();
  if (open >= 0 && open != index) return false;  // one question at a time

  const JsonObject& params = data.as<const JsonObject>();
  const std::u16string type = params.get_text(question::kType);
  if (type != question::kLogin && type != question::kServerMessage && type != question::kProxyAuth)
    return false;
  // Open before the user interface sees it: it may answer at once.
  question_open_[static_cast<std::size_t>(index)] = true;
  // If an override throws, the flag is cleared again before the rethrow, so the failed question
  // does not block the next one.
  try {
    if (type == question::kLogin) {
      ask_login(params.get_text(service::question::kUsername),
                params.get_text(service::question::kPassword),
                params.get_bool(service::question::kLastLoginFailed));
    } else if (type == question::kServerMessage) {
      const service::ServerMessage m = service::read_server_message(params);
      show_server_message(m.reason, m.title, m.message, m.actions);
    } else {
      ask_proxy_auth(params.get_text(service::question::kUsername),
                     params.get_text(service::question::kPassword));
    }
  } catch (...) {
    question_open_[static_cast<std::size_t>(index)] = false;
    throw;
  }
  return true;
}

void Session::release_question(int index, bool ok) {
  const auto slot = static_cast<std::size_t>(index);
  question_open_[slot] = false;
  // A null thread slot is only unflagged; no answer is sent.
  if (AsyncThread* thread = threads_[slot]) MainThread::instance().answer(*thread, ok);
}

void Session::answer_login(std::u16string_view username, std::u16string_view password) {
  const int index = open_question_index();
  if (index < 0) return;
  // open_question_index returned this index only after finding a pending ask on a non-null thread,
  // so both the thread and the optional are set here.
  std::optional<service::QueuedMessage> pending =
      threads_[static_cast<std::size_t>(index)]->pending_message();
  JsonObject& params = pending->data.as<JsonObject>();
  // The credentials are set in the pending ask's parameters before the thread is released with ok.
  params.set_text(service::question::kUsername, username);
  params.set_text(service::question::kPassword, password);
  release_question(index, true);
}

void Session::answer_ask(bool ok) {
  // Answers whichever question is open; with none open it does nothing.
  const int index = open_question_index();
  if (index >= 0) release_question(index, ok);
}

// ---- Defaults of the operations the user interface overrides

void Session::ask_login(const std::u16string&, const std::u16string&, bool) { answer_ask(false); }

// Without an override, a login question and a server message are both declined at once by
// answering false.
void Session::show_server_message(const std::u16string&, const std::u16string&,
                                  const std::u16string&, const std::vector<std::u16string>&) {
  answer_ask(false);
}

void Session::ask_proxy_auth(const std::u16string&, const std::u16string&) {
  // The default proxy question is never answered: it throws, and on_ask's catch clears the flag
  // before the error propagates.
  throw http::HttpProxyError(http::HttpProxyError::kAuthRequired);
}

// These defaults do nothing, so without overrides status, saved auth state, UI wake-ups and update
// notices are all dropped.
void Session::on_status(int, const std::u16string&, std::int32_t) {}
void Session::save_auth_state(const std::string&) {}
void Session::load_auth_state(std::string&) {}
void Session::wake_ui() {}
void Session::on_version_check_complete(const std::u16string&, const std::u16string&, std::uint32_t,
                                        std::int32_t) {}
void Session::on_download_complete(const std::u16string&, const std::u16string&, std::int32_t) {}
// By default auto sync is never allowed; starting it runs start_sync(true).
bool Session::can_auto_sync() { return false; }
void Session::start_auto_sync() { start_sync(true); }

}  // namespace tovr::wallet
