// Runs a program as a child process and captures what it leaves behind: the
// exit status as the shell sees it, standard output and standard error.
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct ChildResult {
  bool started = false;
  bool timedOut = false;
  bool exited = false;     // ended through exit (not by a signal)
  int shellStatus = -1;    // the low 8 bits of the exit code, as "$?" shows them
  std::string out;         // standard output
  std::string err;         // standard error
  // The exit code read back as the signed byte the program gave (-10 for 246).
  int SignedCode() const { return static_cast<signed char>(shellStatus & 0xFF); }
};

using EnvVars = std::vector<std::pair<std::string, std::string>>;

// Starts `program` with `args` (not including the program name). The child
// inherits this process's environment without any TLX_SIM_* variable, plus
// `env`. A child still running after `timeout` is killed.
ChildResult RunChild(const std::string& program, const std::vector<std::string>& args, const EnvVars& env,
                     std::chrono::seconds timeout = std::chrono::seconds(240));

}  // namespace testsupport
