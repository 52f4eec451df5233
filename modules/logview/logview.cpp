#include "modules/logview/logview.h"

#include <cctype>
#include <string_view>

#include "common/caller_log.h"
#include "host/host.h"
#include "dos/ascii.h"

namespace logview {

std::string LogPath() { return common::CallerLogPath(host::Data().SystemPath); }

void ReportSeekFailed() { HostPrintf("\x01" "Fatal seek error on BINLOG.FD!\n"); }

void ReportReadFailed() { HostPrintf("\x01" "Fatal read error on BINLOG.FD!\n"); }

namespace {

bool CommandIs(std::string_view word, std::string_view command) {
  if (word.size() != command.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (dos::UpperAscii(word[i]) != command[i]) return false;
  return true;
}

}  // namespace

}  // namespace logview

int LogviewMain(int argc, char** argv) {
  const std::string_view command = argc >= 2 && argv[1] != nullptr ? argv[1] : "";
  if (logview::CommandIs(command, "BFWD")) {
    logview::Browse(logview::Direction::Forward);
  } else if (logview::CommandIs(command, "BREV")) {
    logview::Browse(logview::Direction::Reverse);
  } else if (logview::CommandIs(command, "PACK")) {
    logview::Pack();
  } else {
    const char* self = argc >= 1 && argv[0] != nullptr ? argv[0] : "";
    HostPrintf("\n\n\x07 - Usage -\n\n\x03%s [ BFWD | BREV | PACK ]\n\n\t", self);
  }
  return host::kModuleEnded;
}
