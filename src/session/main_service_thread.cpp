#include "session/main_service_thread.h"

#include "core/clock.h"
#include "service/digest.h"
#include "service/service_error.h"
#include "session/session.h"

namespace tovr::wallet {
namespace {

using service::JsonObject;

constexpr std::u16string_view kStatusPath = u"/service/wallet/database/status";
constexpr std::u16string_view kSignupPath = u"/service/wallet/signup";

}  // namespace

MainServiceThread::MainServiceThread(Session& session, service::ServiceConfig config)
    : AsyncThread(session, Session::kMainServiceIndex, std::move(config)) {}

bool MainServiceThread::run_task(const std::u16string& name) {
  if (name == u"sync")
    sync();
  else if (name == u"login")
    connect();
  else if (name == u"signup")
    sign_up();
  return true;
}

void MainServiceThread::connect() {
  refresh_auth_info();
  progress(u"Connecting...", kNoRatio);
  const JsonObject& status = authed_get(kStatusPath);
  const std::int32_t size = status.get_int(u"size");
  const std::int32_t modified = status.get_int(u"modified");
  // The version means something only for a copy that exists.
  const std::int32_t version = size != 0 ? status.get_int(u"version") : 0;

  JsonObject& account = auth_info();
  account.set_int(u"dbv_server", version);
  account.set_int(u"sdb_size", size);
  account.set_int(u"sdb_modified", modified);
  call(u"connected", static_cast<const JsonObject*>(&account));
  progress(u"Connected", kNoRatio);
}

void MainServiceThread::sign_up() {
  const JsonObject& params = task_parameters();
  // The account rule needs the account this wallet holds now.
  refresh_auth_info();
  progress(u"Signing up...", kNoRatio);
  adjust_time();

  JsonObject request;
  request.set_text(u"username", params.get_text(u"username", false));
  request.set_text(u"password", params.get_text(u"password", false));
  request.set_int(u"reqtime", static_cast<std::int32_t>(clock::adjusted_now()));
  request.set_text(u"client", client_id());
  request.set_text(
      u"digest", service::request_digest({request.get_text(u"reqtime"), request.get_text(u"client"),
                                          request.get_text(u"username"),
                                          request.get_text(u"password"), client_secret()}));
  remove_header(u"Authorization");
  JsonObject answer;
  service_call(u"POST", kSignupPath, request, answer);
  if (status() != 200 || answer.get_text(u"res_code") != u"OK") throw service::ServiceError(answer);

  set_auth_info(answer);
  connect();
}

}  // namespace tovr::wallet
