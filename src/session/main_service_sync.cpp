#include "core/errors.h"
#include "session/main_service_thread.h"

namespace tovr::wallet {

void MainServiceThread::sync() { throw InternalError(u"sync is not available in this build"); }

}  // namespace tovr::wallet
