// One caller's call on a node, NodeCall (node.h tells what the call does), its jobs each in a
// file:
//   node.cpp             the call from the banner to its end (NodeCall::Run), the node's local
//                        side, RunNode
//   terminal_choice.cpp  the caller's terminal, from telnet or the cursor probe, and the caller's
//                        change to it (terminal_choice.h)
//   login.cpp            the name and the password, the user claimed for this node (login.h)
//   registration.cpp     a new name registered as a new user with its password
//   menu_loop.cpp        joining the others on line, the menus and their entries
//   call_clocks.cpp      the clocks that end a call: the listener's stop, the call's time, the idle
//                        caller, a line gone under a module that goes on reading (call_clocks.h)
// Only these files include it.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include <sodium.h>

#include "dos/dos.h"
#include "hosts/bbshost/board/login_defence.h"
#include "hosts/bbshost/board/settings.h"
#include "hosts/bbshost/board/userbase.h"
#include "hosts/bbshost/call/standin_host.h"
#include "hosts/bbshost/line/telnet.h"
#include "hosts/bbshost/nodes/claims.h"
#include "hosts/bbshost/nodes/node.h"
#include "hosts/bbshost/nodes/node_link.h"
#include "hosts/bbshost/nodes/online_commands.h"
#include "hosts/bbshost/nodes/terminal_choice.h"

namespace bbshost {

// How often the clocks are looked at while the call waits for keys.
constexpr int kWatchMs = 500;

// Wipes a password from memory once it has been used.
struct Secret {
  std::string text;
  ~Secret() {
    if (!text.empty()) sodium_memzero(text.data(), text.size());
  }
};

class NodeCall {
 public:
  NodeCall(dos::FileSystem& fs, const NodeSetup& setup, TelnetConnection& line,
           NodeConsole& console, StandInHost& host)
      : fs_(fs), setup_(setup), settings_(setup.settings), line_(line), console_(console),
        host_(host), defence_(fs, setup.settings.systemPath, setup.settings.defence),
        link_(setup.statusFd),
        others_(host, link_, setup.settings.node, [this] { return gone() || ending_; }) {}

  int Run();

 private:
  void ChooseTerminal();
  bool LogIn();
  bool Register(const std::string& name);
  // A failed login of the caller's address (and of `account` when the file holds the name):
  // recorded, then the delay it earns. False when the call is over: the address is now banned
  // (the line is closed) or the caller left during the delay.
  bool Failed(const std::string& account);
  // Waits `delay` with the clocks looked at; keys typed meanwhile are dropped. False when the
  // call ended meanwhile.
  bool Pause(std::chrono::milliseconds delay);
  // The call's last try has failed: the call ends. `account` names the user whose password
  // was wrong, if the last try was one.
  bool EndTries(const std::string& account);
  // The user's hash at the board's cost, once the right password has shown it is another.
  void Rehash(UserBase& users, std::size_t number, host::UserRecord& record,
              const std::string& password);
  // Claims the user for this node, so that no other node logs the user in meanwhile: Taken
  // tells the caller (and the log) where the user is on line.
  ClaimOutcome ClaimUser(std::size_t record, const std::string& name);
  // A password typed without echo (a "*" a character); nothing when the call ended meanwhile.
  bool ReadPassword(const char* prompt, Secret& out);
  void AdjustForTerminal();
  // Tells the other nodes who is on line here, and lets their messages in.
  void JoinOthers();
  // The menu's key; messages that come meanwhile are shown above the prompt drawn again.
  [[nodiscard]] int MenuKey();
  void RunMenus();
  void Watch();
  // Saves the call and ends the node's process (a module that does not leave a gone line).
  [[noreturn]] void Abandon();
  void Say(const std::string& text) { host_.Announce(text); }
  [[nodiscard]] bool gone() const { return !line_.connected() || host_.inputEnded(); }
  void Log(const std::string& text) { host_.Log(0, text); }

  dos::FileSystem& fs_;
  const NodeSetup& setup_;
  const BoardSettings& settings_;
  TelnetConnection& line_;
  NodeConsole& console_;
  StandInHost& host_;
  LoginDefence defence_;
  NodeLink link_;
  OnlineCommands others_;
  std::string doingBeforeHotKey_;
  TerminalKind terminal_;
  OnlineClaim online_;
  bool warned_ = false;
  bool ending_ = false;
  std::optional<std::chrono::steady_clock::time_point> goneAt_;  // the line seen gone
};

}  // namespace bbshost
