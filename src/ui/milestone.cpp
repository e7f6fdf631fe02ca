#include "ui/milestone.h"

#include <chrono>
#include <ctime>

#include "core/trace.h"

namespace tovr::ui {

void trace_milestone(const char* name) {
  if (!trace_enabled()) return;
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  timespec cpu{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
  trace("milestone %s %lld %lld\n", name,
        static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()),
        static_cast<long long>(cpu.tv_sec) * 1'000'000'000LL + cpu.tv_nsec);
}

}  // namespace tovr::ui
