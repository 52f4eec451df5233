// binlog: prints the host's caller log BINLOG.CV for the shell, one line per call in the columns
// of LOGVIEW's browse, or one JSON object per call with every field named, with LOGVIEW's
// filters (local or remote logins, lines, name, age). The log is read in blocks and each record
// is written out as soon as it is formatted, so memory stays the same whatever the log's size.
//
// The program by job: command_line.h (options, usage text), listing.h (reading the log and
// selecting its calls), text_lines.h and json_lines.h (the two output forms), output.h (the
// buffered output descriptor).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace binlog {

inline constexpr int kExitOk = 0;
inline constexpr int kExitUsage = 1;  // a bad command line
inline constexpr int kExitFile = 2;   // the log can't be opened or read, or the output fails

// The whole program: parses `args`, then lists. Returns the exit code.
[[nodiscard]] int Run(const std::vector<std::string>& args, const char* corvane, int out,
                      std::FILE* err);

}  // namespace binlog
