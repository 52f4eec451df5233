#include "modules/logview/logview.h"

#include <cctype>
#include <string>
#include <string_view>

#include "host/host.h"
#include "dos/ascii.h"

namespace logview {

namespace {

bool CommandIs(std::string_view word, std::string_view command) {
  if (word.size() != command.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (dos::UpperAscii(word[i]) != command[i]) return false;
  return true;
}

// The module's name for the usage text: its path (argument 0, which may be a full host path such
// as /usr/lib/corvane/modules/LOGVIEW.so) without the folders and the extension.
std::string ModuleName(std::string_view path) {
  const auto slash = path.find_last_of("/\\:");
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  const auto dot = path.rfind('.');
  if (dot != std::string_view::npos && dot > 0) path = path.substr(0, dot);
  return std::string(path);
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
    const std::string name = logview::ModuleName(argc >= 1 && argv[0] != nullptr ? argv[0] : "");
    HostPrintf("\n\n\x07 - Usage -\n\n\x03%s [ BFWD | BREV | PACK ]\n\n\t", name.c_str());
  }
  return host::kModuleEnded;
}
