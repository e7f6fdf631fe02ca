#include <cstdio>
#include <cstdlib>

#include "session/session_end.h"
#include "ui/tovrin_wallet_app.h"

int main(int argc, char** argv) {
  const int result = tovr::ui::run_application(argc, argv);
  // A sign-off or an erase just before the exit may still be telling the service to end the
  // account's session. Its thread gets the request's time-out to finish, once the windows and the
  // single-instance socket are gone, so a process exit does not cut it off half-way. One still
  // running after that uses the network and TLS libraries, whose exit handlers must not run under
  // it: the process then leaves without them.
  if (!tovr::wallet::wait_for_service_session_ends(tovr::wallet::kSessionEndTimeoutSeconds *
                                                   1000)) {
    std::fflush(nullptr);
    std::_Exit(result);
  }
  return result;
}
