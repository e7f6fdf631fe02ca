// The session's side of the worker threads' traffic: events, calls and questions, delivered on
// the user-interface thread while it drains MainThread, and the answers to questions.
#include "service/http_errors.h"
#include "service/server_message.h"
#include "session/async_thread.h"
#include "session/main_thread.h"
#include "session/session.h"

namespace tovr::wallet {
namespace {

using service::JsonObject;

constexpr std::u16string_view kAccountKeys[] = {u"username", u"userid", u"session", u"authkey"};

}  // namespace

// ---- Events

void Session::dispatch_event(const std::u16string& name, const JsonObject& parameters, int index) {
  if (name == u"update_status") {
    report_status(index, parameters.get_int(u"status"), parameters.get_text(u"mesg"),
                  parameters.get_int(u"ratio"));
    return;
  }
  if (index != kAutoUpdateIndex) return;
  if (name == u"version_check_complete") {
    // The thread posts only answers that carry the three fields.
    const std::u16string image_url = parameters.get_text(u"image_url");
    checked_image_url_ = image_url;
    checked_image_ = {parameters.get_text(u"sha256"), parameters.get_text(u"signature"),
                      parameters.get_text(u"version"), parameters.get_text(u"size"),
                      parameters.get_text(u"manifest_signature")};
    on_version_check_complete(parameters.get_text(u"version"), image_url,
                              static_cast<std::uint32_t>(parameters.get_int(u"updated_at")),
                              parameters.get_int(u"cookie"));
  } else if (name == u"download_complete") {
    on_download_complete(parameters.get_text(u"file_path"), parameters.get_text(u"content_type"),
                         parameters.get_int(u"cookie"));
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
  errors_[slot].assign(error);
  report_status(index,
                error.class_name() == u"OperationCanceled" ? status::kCanceled : status::kFailed,
                {}, kNoRatio);
}

// ---- Calls

void Session::on_call(const std::u16string& name, service::MessageData data, AsyncThread& sender) {
  const int index = sender.index();
  if (name == u"task_error") {
    on_task_error(data.as<const Exception>(), index, sender.task_number());
  } else if (name == u"get_auth_info_token") {
    JsonObject& out = data.as<JsonObject>();
    for (std::u16string_view key : {u"username", u"userid", u"session", u"authkey", u"auth_token"})
      out.set_text(key, auth_.get_text(key));
  } else if (name == u"set_auth_info") {
    const JsonObject& in = data.as<const JsonObject>();
    for (std::u16string_view key : kAccountKeys) auth_.set_text(key, in.get_text(key));
    auth_dirty_ = true;
  } else if (name == u"set_auth_token") {
    auth_.set_text(u"auth_token", data.as<const JsonObject>().get_text(u"auth_token"));
    auth_dirty_ = true;
  } else if (name == u"get_proxy_auth") {
    data.as<std::u16string>() = auth_.get_text(u"proxy_auth");
  } else if (name == u"set_proxy_auth") {
    auth_.set_text(u"proxy_auth", data.as<const std::u16string>());
    auth_dirty_ = true;
  } else if (name == u"connected" && index == kMainServiceIndex) {
    const JsonObject& in = data.as<const JsonObject>();
    dbv_server_ = in.get_int(u"dbv_server");
    auth_.set_text(u"sdb_size", in.get_text(u"sdb_size"));
    auth_.set_text(u"sdb_modified", in.get_text(u"sdb_modified"));
    auth_dirty_ = true;
    report_status(index, status::kConnected, {}, kNoRatio);
  } else if (index != kMainServiceIndex || !on_sync_call(name, data)) {
    // Fail the worker rather than release it as if its call had been served.
    throw InternalError(u"the session does not handle this call");
  }
}

// ---- Questions

int Session::open_question_index() {
  for (int i = 0; i < kThreadCount; ++i) {
    const auto slot = static_cast<std::size_t>(i);
    if (!question_open_[slot]) continue;
    AsyncThread* thread = threads_[slot];
    std::optional<service::QueuedMessage> pending;
    if (thread) pending = thread->pending_message();
    if (pending && pending->kind == service::MessageKind::ask && pending->name == u"ask_user")
      return i;
    question_open_[slot] = false;  // answered or gone meanwhile
  }
  return -1;
}

bool Session::on_ask(const std::u16string& name, service::MessageData data, AsyncThread& sender) {
  if (name != u"ask_user") return false;
  const int index = sender.index();
  const int open = open_question_index();
  if (open >= 0 && open != index) return false;  // one question at a time

  const JsonObject& params = data.as<const JsonObject>();
  const std::u16string type = params.get_text(u"type");
  if (type != u"login" && type != u"server_message" && type != u"proxy_auth") return false;
  // Open before the user interface sees it: it may answer at once.
  question_open_[static_cast<std::size_t>(index)] = true;
  try {
    if (type == u"login") {
      ask_login(params.get_text(u"username"), params.get_text(u"password"),
                params.get_bool(u"last_login_failed"));
    } else if (type == u"server_message") {
      const service::ServerMessage m = service::read_server_message(params);
      show_server_message(m.reason, m.title, m.message, m.actions);
    } else {
      ask_proxy_auth(params.get_text(u"username"), params.get_text(u"password"));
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
  if (AsyncThread* thread = threads_[slot]) MainThread::instance().answer(*thread, ok);
}

void Session::answer_login(std::u16string_view username, std::u16string_view password) {
  const int index = open_question_index();
  if (index < 0) return;
  std::optional<service::QueuedMessage> pending =
      threads_[static_cast<std::size_t>(index)]->pending_message();
  JsonObject& params = pending->data.as<JsonObject>();
  params.set_text(u"username", username);
  params.set_text(u"password", password);
  release_question(index, true);
}

void Session::answer_ask(bool ok) {
  const int index = open_question_index();
  if (index >= 0) release_question(index, ok);
}

// ---- Defaults of the operations the user interface overrides

void Session::ask_login(const std::u16string&, const std::u16string&, bool) { answer_ask(false); }

void Session::show_server_message(const std::u16string&, const std::u16string&,
                                  const std::u16string&, const std::vector<std::u16string>&) {
  answer_ask(false);
}

void Session::ask_proxy_auth(const std::u16string&, const std::u16string&) {
  throw http::HttpProxyError(u"AuthRequired");
}

void Session::on_status(int, const std::u16string&, std::int32_t) {}
void Session::save_auth_state(const std::string&) {}
void Session::load_auth_state(std::string&) {}
void Session::wake_ui() {}
void Session::on_version_check_complete(const std::u16string&, const std::u16string&, std::uint32_t,
                                        std::int32_t) {}
void Session::on_download_complete(const std::u16string&, const std::u16string&, std::int32_t) {}
bool Session::can_auto_sync() { return false; }
void Session::start_auto_sync() { start_sync(true); }

}  // namespace tovr::wallet
