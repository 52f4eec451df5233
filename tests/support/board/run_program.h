// The one way the tests run a built program: in a folder of their choice, with the environment
// changed as they say, standard input empty, and what it writes collected.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// An environment change for a program run: set `name` to `value`, or unset it (no value).
struct EnvSetting {
  std::string name;
  std::optional<std::string> value;
};

struct RunResult {
  int exitCode = -1;  // -1 when the program did not end normally
  std::string out;    // standard output
  std::string err;    // standard error
};

// Runs `program` with `args` in the folder `cwd` (the current one when empty), the current
// environment changed by `env`, `input` as its standard input; waits for it to end.
[[nodiscard]] RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                                   const std::string& cwd = {},
                                   const std::vector<EnvSetting>& env = {},
                                   std::string_view input = {});

}  // namespace testsupport
