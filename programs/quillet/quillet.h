// Quillet's driver: one run from the command line to the exit code.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace quillet {

struct RunEnvironment {
  std::optional<std::string> corvane;  // the CORVANE variable, if it exists
  std::string programPath;             // the program's own path, as the system reports it
  std::FILE* out = stdout;
  std::FILE* err = stderr;
};

// Exit codes: 0 a complete run, 1 usage (asked for, an invalid option, a value too long for its
// field), 2 the configuration file cannot be opened or a list cannot be created.
[[nodiscard]] int RunQuillet(const std::vector<std::string>& args, const RunEnvironment& env);

}  // namespace quillet
