// binlog's command line: the options, the filters they fill, and the usage text.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/caller_log_filter.h"

namespace binlog {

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

}  // namespace binlog
