#include "hosts/bbshost/nodes/node.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "host/host.h"
#include "hosts/bbshost/nodes/node_call.h"
#include "hosts/bbshost/nodes/stderr_log.h"

namespace bbshost {

namespace {

constexpr int kNegotiateMs = 1500;
// The speed a telnet call has in the caller log: any nonzero speed marks a remote login there,
// and telnet has none of its own.
constexpr std::uint32_t kTelnetBaud = 115200;
// Local output from the console's terminal sequences: the same as the caller's.
constexpr int kSequenceWaitMs = 40;

}  // namespace

int NodeCall::Run() {
  host_.SetWatch(kWatchMs, [this] { Watch(); });
  host_.SetLineSpeed(kTelnetBaud);
  char banner[160];
  std::snprintf(banner, sizeof banner, "\x0C\x06%.67s\x07, node %u\n\n", settings_.bbsName.c_str(),
                settings_.node);
  Say(banner);
  ChooseTerminal();
  if (gone() || !LogIn()) {
    Log("Call ended before a login");
    link_.Status("E");
    line_.HangUp();
    return 0;
  }
  link_.Status("U " + host::ConstUserView(*host_.data().CurrentUser).Name());
  JoinOthers();
  AdjustForTerminal();
  link_.Doing("logon commands");
  host_.RunLogon();
  link_.Doing("");
  RunMenus();
  // The caller has gone or is going: the listener may keep a new caller waiting for this node.
  link_.Status("E");
  std::string error;
  const bool saved = host_.EndCall(&error);
  if (!saved) {
    Log("The call's records were not all saved: " + error);
    // Also on standard error (the listener's journal): the activity log may be what failed.
    StderrLine(LogLevel::Error, "bbshost: node %u: %s", setup_.settings.node, error.c_str());
  }
  line_.HangUp();
  return saved ? 0 : 1;
}

NodeConsole::NodeConsole(int fd, const Connection& line)
    : stream_(fd, fd, kSequenceWaitMs, true), line_(line),
      lastKey_(std::chrono::steady_clock::now()) {}

KeyEvent NodeConsole::ReadKey(int timeoutMs) {
  if (!line_.connected()) return {KeyStatus::Ended, {}};
  const KeyEvent event = stream_.ReadKey(timeoutMs);
  if (event.status == KeyStatus::Key) lastKey_ = std::chrono::steady_clock::now();
  // The listener going away leaves the call to the caller: no keys, but no end either.
  if (event.status == KeyStatus::Ended) return {KeyStatus::Timeout, {}};
  return event;
}

int RunNode(dos::FileSystem& fs, const NodeSetup& setup) {
  TelnetConnection line(setup.socketFd);
  line.Negotiate(kNegotiateMs);
  NodeConsole console(setup.consoleFd, line);
  console.SetRawCp437(setup.look.rawCp437);
  int status = 0;
  {
    StandInHost host(fs, setup.settings, setup.moduleDir, console);
    // The listener keeps the screen by its clear sequence: the local side always has escapes.
    ConsoleLook local = setup.look;
    local.escapes = true;
    host.SetLocalLook(local);
    host.AttachRemote(&line);
    host.SetCallerAddress(setup.address);
    NodeCall call(fs, setup, line, console, host);
    status = call.Run();
  }
  console.Flush();
  return status;
}

}  // namespace bbshost
