#pragma once
// Diagnostic trace: printf-style, at most 511 characters ("...\n" replaces the end of a text that
// fills them), written to standard error only when the environment variable TOVRIN_TRACE is set.
// Never pass a secret (passwords, keys, tokens, account state) to it.

namespace tovr {

void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
bool trace_enabled();

}  // namespace tovr
