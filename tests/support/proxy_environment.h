#pragma once
// Loopback tests must never go through a proxy of the machine they run on.
#include <cstdlib>

namespace tovr::test {

/// Removes the proxy variables curl reads from this process's environment.
inline void clear_proxy_environment() {
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                           "ALL_PROXY", "no_proxy", "NO_PROXY"})
    ::unsetenv(name);
}

}  // namespace tovr::test
