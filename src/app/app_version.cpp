/*
 * Reports this build's version text and compares offered versions by wallet::version_number, not
 * as text.
 */
#include "app/app_version.h"

#include "core/text.h"
#include "session/version_number.h"
#include "tovr_version.h"

namespace tovr::app {

std::u16string application_version() { return widen(kVersionText); }

bool is_newer_than_application(std::u16string_view offered) {
  return wallet::version_number(offered) > wallet::version_number(application_version());
}

}  // namespace tovr::app
