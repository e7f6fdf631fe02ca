/*
 * Writes a named time stamp, in wall-clock nanoseconds since the epoch, to the trace output when
 * tracing is on.
 */
#include "ui/milestone.h"

#include <chrono>

#include "core/trace.h"

namespace tovr::ui {

void trace_milestone(const char* name) {
  if (!trace_enabled()) return;
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  trace("milestone %s %lld\n", name,
        static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
}

}  // namespace tovr::ui
