#pragma once
#include <string>
#include <vector>

namespace tovr::test {

struct ProcessResult {
  /// The exit status, or 128 + the signal number when a signal ended the process.
  int exit_code = -1;
  std::string out;
  std::string err;
};

/// Runs program with arguments in a session of its own (so it has no controlling terminal),
/// writes input to its standard input and then closes it, and waits for it to end while
/// collecting both of its outputs. The environment is this process's. Failure to start:
/// std::runtime_error.
ProcessResult run_process(const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& input = {});

}  // namespace tovr::test
