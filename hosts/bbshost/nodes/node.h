// One caller's call on a node, in the node's own process (the listener forks it).
//
//   1. Telnet negotiation; the terminal is read off TERMINAL-TYPE (or, without one, an ANSI
//      cursor-position probe): cursor addressing or a line terminal, code page 437 as raw bytes
//      (BBS terminals) or UTF-8. The caller may change both before the login.
//   2. The login: a name and a password. A user the file holds gives the password (three wrong
//      passwords in one call end it); a new name becomes a new user after choosing a password
//      twice. A user without a password hash can't log in over the network.
//   3. The board's logon command list (logon.h), then its menus (menus.h); the caller never
//      gets the free module-command prompt.
//   4. The end: the user record (with the terminal fields the call changed put back) and the
//      caller-log record are saved, whether the caller chose log off, hung up, stayed idle past
//      IdleMinutes and its warning, used up the call's time or the listener was told to stop.
//
// The node's local side is a descriptor to the listener (the sysop's view of the node): what
// the caller sees goes there too, and the sysop's keys (hot keys included) come from it. Status
// lines for the listener's node list go to a second descriptor: "U name" once logged in, "M what"
// while a menu entry's module runs, "M -" after it, "E" when the call ends (the node saves it and
// ends).
#pragma once

#include <chrono>
#include <csignal>
#include <string>
#include <string_view>

#include "dos/dos.h"
#include "hosts/bbshost/line/connection.h"
#include "hosts/bbshost/board/menus.h"
#include "hosts/bbshost/board/settings.h"
#include "hosts/bbshost/line/terminal.h"

namespace bbshost {

// The node's local side: a stream to the listener whose input ends when the caller's line does,
// so that the call ends with the caller even though the sysop's side stays open.
class NodeConsole final : public Terminal {
 public:
  NodeConsole(int fd, const Connection& line);
  void Send(std::string_view bytes) override { stream_.Send(bytes); }
  void Flush() override { (void)stream_.Flush(); }
  KeyEvent ReadKey(int timeoutMs) override;
  [[nodiscard]] int inputFd() const override { return stream_.inputFd(); }
  // The sysop's keys as code page 437 bytes (a BBS terminal program) instead of UTF-8.
  void SetRawCp437(bool raw) { stream_.SetRawCp437(raw); }
  // When the sysop last typed at the node.
  [[nodiscard]] std::chrono::steady_clock::time_point lastKeyTime() const { return lastKey_; }

 private:
  FdStream stream_;
  const Connection& line_;
  std::chrono::steady_clock::time_point lastKey_;
};

struct NodeSetup {
  int socketFd = -1;   // the caller
  int consoleFd = -1;  // the node's local side
  int statusFd = -1;   // status lines for the listener, -1 for none
  std::string address;  // the caller's address (IPv4 or IPv6), for the log and the defence
  std::chrono::steady_clock::time_point connected = std::chrono::steady_clock::now();
  BoardSettings settings;  // resolved, on this node (SetNodeNumber)
  std::string moduleDir;
  const MenuSet* menus = nullptr;
  ConsoleLook look;  // how the local side is drawn for the sysop's terminal
  // Set by a signal handler when the listener stops: the call ends at the next look at the
  // clocks (within a second), with everything saved.
  const volatile std::sig_atomic_t* stop = nullptr;
};

// Runs the call; the process's exit status (0, or 1 when the call's records could not be saved).
[[nodiscard]] int RunNode(dos::FileSystem& fs, const NodeSetup& setup);

}  // namespace bbshost
