/*
 * Counts its runs, prints the count and its arguments, then acts on the first argument after the
 * module path. Output and requests go through the host's service functions. The return value tells
 * the loader whether to keep the module, and with it the counter and an installed hot-key handler.
 */
#include "tests/host/probe/probe.h"

#include <string>
#include <string_view>

#include "host/host.h"

namespace {

int runs = 0;  // survives between runs only while the module stays loaded

int ProbeHotKey(std::uint16_t code) {
  HostLog(0, "probe key 0x%04X after %d runs", code, runs);
  return 1;
}

}  // namespace

int ProbeMain(int argc, char** argv) {
  ++runs;
  HostPrintf("run %d:", runs);
  for (int i = 0; i < argc; ++i) HostPrintf(" [%s]", argv[i]);
  HostPrintf("\n");
  const std::string_view what = argc > 1 ? argv[1] : "";
  if (what == "STAY" || what == "HANDLER") {
    // HANDLER installs the same handler as STAY but goes on to return kModuleEnded.
    HostInstallHandler(host::kHandlerSysopHotKey, ProbeHotKey);
  }
  if (what == "STAY") return host::kModuleStaysLoaded;
  if (what == "RUN") {
    std::string command;
    // The blank goes before the second and later words only: RUN A b gives "A b".
    for (int i = 2; i < argc; ++i) command += std::string(i > 2 ? " " : "") + argv[i];
    HostMenuFunction(host::kMenuRunModule, command);
  }
  if (what == "SELF") HostMenuFunction(host::kMenuRunModule, "PROBE SELF");
  if (what == "USER") {
    HostPrintf("%s|%s|%s|%u\n", host::User().Name().c_str(), host::Data().SystemPath,
               host::Data().CallerFirstName, host::Data().NodeNumber);
  }
  return host::kModuleEnded;
}
