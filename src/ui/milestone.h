#pragma once
// Time stamps of the moments start-up and unlock are measured by (tools/gui-timing.sh): with
// TOVRIN_TRACE set, "milestone NAME NANOSECONDS" goes to standard error, the wall clock in
// nanoseconds since 1970, so that a script can subtract the moment it started the program.
namespace tovr::ui {

void trace_milestone(const char* name);

}  // namespace tovr::ui
