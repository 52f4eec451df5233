/*
 * Parses the arguments first and acts on the resulting action: help, version and usage errors end
 * here with their own exit codes, and only Run goes on to List, whose result becomes the exit
 * code.
 */
#include "programs/binlog/binlog.h"

#include <string_view>

#include "programs/binlog/command_line.h"
#include "programs/binlog/listing.h"
#include "programs/binlog/output.h"

#ifndef CORVANE_VERSION
#define CORVANE_VERSION "0"
#endif

namespace binlog {

int Run(const std::vector<std::string>& args, const char* corvane, int out, std::FILE* err) {
  const CommandLine cl = ParseCommandLine(args, &common::TodayLocal);
  switch (cl.action) {
    case CommandLine::Action::Help: {
      const std::string_view text = HelpText();
      Output output(out);
      output.Append(text);
      // Flush decides the exit code, so help sent to an output that fails ends with 2.
      return output.Flush() ? kExitOk : kExitFile;
    }
    case CommandLine::Action::Version: {
      Output output(out);
      output.Append("binlog (Corvane Tools) " CORVANE_VERSION "\n");
      return output.Flush() ? kExitOk : kExitFile;
    }
    case CommandLine::Action::Error:
      std::fprintf(err, "binlog: %s\nTry 'binlog --help' for the options.\n", cl.error.c_str());
      return kExitUsage;
    case CommandLine::Action::Run:
      break;
  }
  return List(cl.options, corvane, out, err);
}

}  // namespace binlog
