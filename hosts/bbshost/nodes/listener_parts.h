// The listener's one object (listener.h tells what the listener does), its jobs each in a file:
//   listener.cpp         the listening sockets, the signals and the poll loop, accepting a caller,
//                        the listener's lines in the activity log
//   node_table.cpp       the node table and the nodes' processes (node_table.h)
//   waiting_callers.cpp  the callers who wait for a node, and those turned away (waiting_callers.h)
//   sysop_console.cpp    the sysop's console: the node list, a node's screen, the keys
//                        (sysop_console.h)
//   reload.cpp           SIGHUP: BOARD.INI and MENUS.INI read again
// Only these files include it.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dos.h"
#include "hosts/bbshost/board/login_defence.h"
#include "hosts/bbshost/board/settings.h"
#include "hosts/bbshost/line/terminal.h"
#include "hosts/bbshost/nodes/console_message.h"
#include "hosts/bbshost/nodes/listen_address.h"
#include "hosts/bbshost/nodes/node_relay.h"
#include "hosts/bbshost/nodes/node_table.h"
#include "hosts/bbshost/nodes/stderr_log.h"
#include "hosts/bbshost/nodes/sysop_console.h"
#include "hosts/bbshost/nodes/waiting_callers.h"
#include "hosts/bbshost/nodes/web_gateway.h"
#include "hosts/bbshost/board/menus.h"

namespace bbshost {

class SshServer;

// The signals' way into the poll loop (listener.cpp); a node's process closes its copy.
extern int signalPipe[2];

class Listener {
 public:
  Listener(const BoardSettings& settings, const std::string& moduleDir, const MenuSet& menus,
           std::vector<ListenSocket> sockets, std::string boardDir, const ConsoleLook& look,
           const SshServer* ssh, WebGateway& web, std::string where)
      : settings_(settings),
        moduleDir_(moduleDir),
        menus_(menus),
        sockets_(std::move(sockets)),
        where_(std::move(where)),
        boardDir_(std::move(boardDir)),
        nodes_(settings.nodes + 1u),
        look_(look),
        relay_(settings.nodes),
        message_(settings.nodes, look.rawCp437),
        web_(web),
        defence_(fs_, settings.systemPath, settings.defence),
        ssh_(ssh) {}

  int Run();

 private:
  void Accept(int listenFd);
  // A caller on a connected descriptor from `peer_`: a node, a place in the queue or the busy line.
  void TakeCaller(int caller);
  // A WebSocket caller that the web line's process passes on.
  void WebCaller();
  // SIGHUP: BOARD.INI and MENUS.INI read again for the calls that start after it.
  void Reload();
  [[nodiscard]] std::size_t FreeNode() const;
  void TurnAway(int caller, const std::string& peer, const std::string& address);
  // Closes the line with `text` before any login, logged with `why` (in WebSocket frames when
  // kind_ is a web caller's socket).
  void Refuse(int caller, const std::string& peer, const std::string& address,
              std::string_view text, const std::string& why);
  // The calls of `address` on a node or waiting for one.
  [[nodiscard]] int CallsFrom(const std::string& address) const;
  // Lifts every ban and account lock (the sysop's U at the node list).
  void LiftDefence();
  // Gives the waiting callers the nodes that ended, and turns away those who waited too long.
  void ServeWaiting();
  void StartNode(std::size_t number, int caller);
  void Reap();
  void EndSlot(std::size_t number);
  void NodeOutput(std::size_t number);
  void NodeStatus(std::size_t number);
  void ConsoleKeys();
  // A key at the node list: a node's number, Enter after it, Backspace, Esc, Q.
  void ListKey(unsigned char key);
  void Stop();
  void Log(unsigned node, const std::string& text, const std::string& address = "",
           LogLevel level = LogLevel::Info);
  void Show(std::size_t view);
  void DrawList();
  // Sends the nodes what the relay has for them, as much as each socket takes now.
  void FlushRelay();
  // The console's bytes while the sysop types a message.
  void MessageKeys(std::string_view bytes);

  BoardSettings settings_;
  const std::string& moduleDir_;
  MenuSet menus_;
  std::vector<ListenSocket> sockets_;
  std::string where_;
  std::string boardDir_;
  std::vector<NodeSlot> nodes_;  // index = node number; 0 unused
  dos::FileSystem fs_;
  bool console_ = false;
  std::size_t view_ = 0;  // 0: the node list
  std::string typed_;     // the node number being typed at the list
  bool stopping_ = false;
  std::string peer_;  // the caller being accepted
  std::string address_;  // its address
  LineKind kind_ = LineKind::Telnet;  // the kind of line it came on
  std::deque<WaitingCaller> waiting_;
  ConsoleLook look_;
  NodeRelay relay_;
  ConsoleMessage message_;
  WebGateway& web_;  // the web line's process (no descriptor without one)
  std::string messageOutcome_;  // code page 437; shown below the list until the next message
  LoginDefence defence_;
  std::string notice_;  // a line under the node list (what U did)
  const SshServer* ssh_;  // the SSH host key, when there are SSH sockets
  // Code page 437 text as the sysop's terminal takes it.
  [[nodiscard]] std::string ForTerminal(std::string_view cp437) const {
    return look_.rawCp437 ? std::string(cp437) : dos::Cp437ToUtf8(cp437);
  }
  // A colour sequence, or nothing when the console has no colours.
  [[nodiscard]] const char* Colour(const char* sequence) const {
    return look_.colours ? sequence : "";
  }
};

}  // namespace bbshost
