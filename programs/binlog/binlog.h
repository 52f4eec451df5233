// binlog: prints the host's caller log BINLOG.CV for the shell, one line per call in the columns
// of LOGVIEW's browse, or one JSON object per call with every field named, with LOGVIEW's
// filters (local or remote logins, lines, name, age). The log is read in blocks and each record
// is written out as soon as it is formatted, so memory stays the same whatever the log's size.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "common/caller_log_filter.h"

namespace binlog {

inline constexpr int kExitOk = 0;
inline constexpr int kExitUsage = 1;  // a bad command line
inline constexpr int kExitFile = 2;   // the log can't be opened or read, or the output fails

struct Options {
  bool json = false;
  bool reverse = false;
  bool dayFirst = false;
  bool header = true;
  std::optional<std::string> log;  // the log's path; none: $CORVANE's BINLOG.CV, or ./BINLOG.CV
  common::CallerLogSelection selection;
};

struct CommandLine {
  enum class Action { Run, Help, Version, Error } action = Action::Run;
  Options options;
  std::string error;  // for Error: the message, without "binlog: " and line end
};

// Reads the arguments (without the program's name). `today` gives the date the age filters count
// from when no --today is given; it is called only when an age filter is given.
[[nodiscard]] CommandLine ParseCommandLine(const std::vector<std::string>& args,
                                           common::CalendarDate (*today)());

// The usage text that --help prints.
[[nodiscard]] const char* HelpText();

// Lists the log by `options` to the descriptor `out`; messages go to `err`. Returns the exit code.
[[nodiscard]] int List(const Options& options, const char* corvane, int out, std::FILE* err);

// The whole program: parses `args`, then lists. Returns the exit code.
[[nodiscard]] int Run(const std::vector<std::string>& args, const char* corvane, int out,
                      std::FILE* err);

}  // namespace binlog
