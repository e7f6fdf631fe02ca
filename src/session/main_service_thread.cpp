/*
 * Runs the account tasks of thread 0: run_task dispatches "sync", "login" and "signup". Both login
 * and signup end in connect, which reads the database status. It then hands the updated account
 * copy to the user-interface thread through the "connected" call.
 */
#include "session/main_service_thread.h"

#include "core/clock.h"
#include "core/wipe.h"
#include "service/digest.h"
#include "service/service_error.h"
#include "session/messages.h"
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
  if (name == task::kSync)
    sync();
  else if (name == task::kLogin)
    connect();
  else if (name == task::kSignup)
    sign_up();
  return true;
}

void MainServiceThread::connect() {
  refresh_auth_info();
  progress(u"Connecting...", kNoRatio);
  // A login the service asks for happens inside this request, after refresh_auth_info has loaded
  // the account copy.
  const JsonObject& status = authed_get(kStatusPath);
  const std::int32_t size = status.get_int(u"size");
  const std::int32_t modified = status.get_int(u"modified");
  // The version means something only for a copy that exists.
  const std::int32_t version = size != 0 ? status.get_int(u"version") : 0;

  // The call receives this thread's own account copy, as a pointer to const, after the three
  // server fields were written into it.
  JsonObject& account = auth_info();
  account.set_int(auth_key::kDbvServer, version);
  account.set_int(auth_key::kSdbSize, size);
  account.set_int(auth_key::kSdbModified, modified);
  call(call::kConnected, static_cast<const JsonObject*>(&account));
  progress(u"Connected", kNoRatio);
}

void MainServiceThread::sign_up() {
  const JsonObject& params = task_parameters();
  // The account rule needs the account this wallet holds now.
  refresh_auth_info();
  progress(u"Signing up...", kNoRatio);
  // The clock is corrected first, so the request carries the service's time in reqtime.
  adjust_time();

  JsonObject request;
  // The request holds the password; ScopedWipe clears it when it goes out of scope, including on a
  // throw.
  const ScopedWipe wipe_request(request);
  request.set_text(service::account_key::kUsername, params.get_text(param::kUsername, false));
  request.set_text(param::kPassword, params.get_text(param::kPassword, false));
  request.set_int(u"reqtime", static_cast<std::int32_t>(clock::adjusted_now()));
  request.set_text(u"client", client_id());
  request.set_text(
      u"digest", service::request_digest({request.get_text(u"reqtime"), request.get_text(u"client"),
                                          request.get_text(service::account_key::kUsername),
                                          request.get_text(param::kPassword), client_secret()}));
  // The sign-up sends no Authorization header, so no token from an earlier account goes with it.
  remove_header(service::kAuthorizationHeader);
  JsonObject answer;
  service_call(u"POST", kSignupPath, request, answer);
  // Any answer other than success ends the task with a ServiceError built from that answer.
  if (!service::answered_ok(status(), answer)) throw service::ServiceError(answer);

  // The new account is stored before connect signs in with it.
  set_auth_info(answer);
  connect();
}

}  // namespace tovr::wallet
