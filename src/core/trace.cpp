/*
 * Prints formatted diagnostics to standard error when tracing is enabled, truncating long texts in
 * a fixed buffer.
 */
#include "core/trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tovr {

bool trace_enabled() {
  static const bool enabled = std::getenv("TOVRIN_TRACE") != nullptr;
  return enabled;
}

void trace(const char* format, ...) {
  if (!trace_enabled()) return;
  char buffer[512];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) return;
  // vsnprintf returns the untruncated length; writing over bytes 507 to 511 keeps the terminating
  // zero in place.
  if (n >= 511) std::memcpy(buffer + 507, "...\n", 5);  // the text filled its 511 characters
  std::fputs(buffer, stderr);
}

}  // namespace tovr
