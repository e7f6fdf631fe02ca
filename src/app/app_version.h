#pragma once
// The running application's version, as the windows show it and the update check compares it.
#include <string>
#include <string_view>

namespace tovr::app {

/// "A.B.C" of this build.
std::u16string application_version();
/// Whether an offered version text is strictly newer than this build (by version number).
bool is_newer_than_application(std::u16string_view offered);

}  // namespace tovr::app
