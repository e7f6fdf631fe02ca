#pragma once
// Guards for the process-wide state that tests change: each sets what a test needs and puts back,
// when it goes out of scope, what was there before. Declare one where a test or fixture starts
// (as a fixture member, before the objects that use the state), never reset such state by hand.
//
// The clock correction is core's; the network record and the adjust-time record have their own
// headers (network_state_guard.h, adjust_time_guard.h) because they belong to the libraries above.
#include <cstdlib>
#include <optional>
#include <string>

#include "core/clock.h"

namespace tovr::test {

/// The correction against the service's clock (clock::set_correction).
class ClockCorrectionGuard {
 public:
  explicit ClockCorrectionGuard(clock::Correction correction = {})
      : previous_(clock::correction()) {
    clock::set_correction(correction);
  }
  ~ClockCorrectionGuard() { clock::set_correction(previous_); }
  ClockCorrectionGuard(const ClockCorrectionGuard&) = delete;
  ClockCorrectionGuard& operator=(const ClockCorrectionGuard&) = delete;

 private:
  clock::Correction previous_;
};

/// One environment variable: set or removed for the guard's lifetime.
class EnvironmentGuard {
 public:
  /// Sets name to value, or removes it when value is nullopt.
  EnvironmentGuard(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    if (const char* now = std::getenv(name_.c_str())) previous_ = now;
    apply(value);
  }
  ~EnvironmentGuard() { apply(previous_); }
  EnvironmentGuard(const EnvironmentGuard&) = delete;
  EnvironmentGuard& operator=(const EnvironmentGuard&) = delete;

 private:
  void apply(const std::optional<std::string>& value) {
    if (value)
      ::setenv(name_.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }

  std::string name_;
  std::optional<std::string> previous_;
};

}  // namespace tovr::test
