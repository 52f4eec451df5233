#include "hosts/bbshost/nodes/node.h"

#include <cstdint>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <string>

#include "host/host.h"
#include "hosts/bbshost/board/activity_log.h"
#include "hosts/bbshost/line/ssh_connection.h"
#include "hosts/bbshost/line/telnet.h"
#include "hosts/bbshost/nodes/node_call.h"
#include "hosts/bbshost/nodes/ssh_login.h"
#include "hosts/bbshost/nodes/stderr_log.h"

namespace bbshost {

namespace {

constexpr int kNegotiateMs = 1500;
// The SSH handshake, login and shell request together, when the board sets no login limit.
constexpr int kSshLoginSeconds = 60;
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

namespace {

int RunCall(dos::FileSystem& fs, const NodeSetup& setup, NetworkLine& line,
            const std::string& sshUser) {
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
    NodeCall call(fs, setup, line, console, host, sshUser);
    status = call.Run();
  }
  console.Flush();
  return status;
}

// An SSH call: the handshake and the login before the call, within the login's time limit,
// each refusal in the activity log.
int RunSshNode(dos::FileSystem& fs, const NodeSetup& setup) {
  auto log = [&](const std::string& text) {
    (void)AppendLogLine(fs, setup.settings.systemPath + "ACTIVITY.LOG", std::time(nullptr),
                        setup.settings.node, 0, WithAddress(setup.address, text));
  };
  const volatile std::sig_atomic_t* stop = setup.stop;
  SshLogin login(fs, setup.settings, setup.address, log,
                 [stop] { return stop != nullptr && *stop != 0; });
  SshLoginHooks hooks;
  hooks.password = [&](const std::string& user, const std::string& password) {
    return login.Password(user, password);
  };
  hooks.none = [&](const std::string& user) { return login.NoPassword(user); };
  hooks.publicKey = [&](const std::string& user, const std::string& key,
                        const std::string& fingerprint, bool proven) {
    return login.PublicKey(user, key, fingerprint, proven);
  };
  hooks.stopped = [stop] { return stop != nullptr && *stop != 0; };
  SshConnection line(setup.socketFd, *setup.ssh);
  const int limitSeconds =
      setup.settings.defence.loginSeconds > 0 ? setup.settings.defence.loginSeconds : kSshLoginSeconds;
  std::string detail;
  if (line.Start(hooks, limitSeconds * 1000, &detail) != SshStart::Ready) {
    log("SSH call ended before the board: " + detail);
    return 0;
  }
  log("SSH login as " + line.user() +
      (line.keyFingerprint().empty() ? "" : " by key " + line.keyFingerprint()));
  return RunCall(fs, setup, line, line.user());
}

}  // namespace

int RunNode(dos::FileSystem& fs, const NodeSetup& setup) {
  if (setup.kind == LineKind::Ssh && setup.ssh != nullptr) return RunSshNode(fs, setup);
  // A web caller's socket comes after the WebSocket handshake: its telnet stream is in frames.
  TelnetConnection line(setup.socketFd, setup.kind == LineKind::Web
                                            ? TelnetConnection::Framing::WebSocket
                                            : TelnetConnection::Framing::None);
  line.Negotiate(kNegotiateMs);
  return RunCall(fs, setup, line, {});
}

}  // namespace bbshost
