// The stripper's run: find the system directory and the name list, strip the listed callers'
// calls from the caller log and compact it in place.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morrick {

// Exit codes.
inline constexpr int kExitOk = 0;
inline constexpr int kExitSetup = 1;     // no name list (silent), the log cannot be opened, or a
                                         // bad option
inline constexpr int kExitRewrite = 3;   // the log could not be rewritten; its length is unchanged

// What the sysop may ask for on the command line. Without options the run is silent on success.
struct Options {
  bool verbose = false;  // -v: "morrick: removed N of M calls" on standard output
  bool dryRun = false;   // -n: list the calls that would go, change nothing
};

struct CommandLine {
  enum class Action { Run, Help, Version, Error } action = Action::Run;
  Options options;
  std::string error;  // Action::Error: what was wrong
};

// The arguments without the program name. Options are -v, -n (also together: -vn), their long
// forms --verbose and --dry-run, -?, -h or --help, and --version; "--" ends them. A word that
// does not begin with "-" is ignored, as the program always has; an unknown option is refused,
// because a mistyped -n must not strip the log for real.
[[nodiscard]] CommandLine ParseCommandLine(const std::vector<std::string>& args);

// The system directory: CORVANE when it is set, else the program's directory (its path cut just
// before the last separator); a separator is appended unless it is empty or ends with one.
[[nodiscard]] std::string SystemDirectory(const char* corvane, std::string_view ownPath);

// The whole run; messages go to `err`, the reports of -v and -n to `out`.
[[nodiscard]] int Run(const char* corvane, std::string_view ownPath, std::FILE* err,
                      const Options& options = {}, std::FILE* out = stdout);

// The program: the command line, then the run (or the help text, the version, a refusal).
[[nodiscard]] int Main(const std::vector<std::string>& args, const char* corvane,
                       std::string_view ownPath, std::FILE* out, std::FILE* err);

}  // namespace morrick
