// bbshost --listen: telnet callers, each on a node in a process of its own.
//
// The listener accepts callers on its listening sockets (listen_address.h: 127.0.0.1 and ::1
// unless other addresses are given; socket_activation.h: sockets a service manager made), gives
// each the lowest free node number from 1 to Nodes= and forks the node (node.h); a caller who
// finds every node busy waits a little for one to end (longer while a node is ending its call),
// then gets one line, "All lines are busy, please call again later.", and is closed. The
// listener reaps every node, logs a node that crashed (with its number and signal) in
// ACTIVITY.LOG, and on SIGTERM or SIGINT tells each node to end its call (the node saves the
// user record and the caller-log record) and waits for them, at most 10 seconds before it kills
// what is left. On SIGHUP it reads BOARD.INI and MENUS.INI again for the calls that start after
// it (a file in error is logged and the one in use stays; Nodes= and the module folder stay as
// they were at the start); calls on line go on with what they started with. ACTIVITY.LOG is
// opened for each line it gets, so a log that was moved away (logrotate) is made anew at the
// next line. A board has one listener (claims.h).
//
// Each node has two socket pairs to the listener: its local side (the screen the sysop sees,
// the sysop's keys) and its status lines. The listener keeps each node's screen as a screen
// grid (node_screen.h), so that a node can be viewed at any time. At a terminal the listener
// is the sysop's console (README: the node list, a node's number to view it, Ctrl-] back to the
// list); without one it logs to standard error.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>
#include <string>
#include <string_view>

#include "dos/dos.h"
#include "hosts/bbshost/board/menus.h"
#include "hosts/bbshost/board/settings.h"
#include "hosts/bbshost/line/terminal.h"
#include "hosts/bbshost/line/websocket_server.h"
#include "hosts/bbshost/nodes/listen_address.h"

namespace bbshost {

// Serves callers until a stop signal; the exit status (1 when an address can't be used).
// `addresses` are bound here, after the board is claimed; `handedOver` are sockets the service
// manager made (socket_activation.h). `settings` are resolved for the console's node; each node
// gets its own number and work path. `boardDir` is where BOARD.INI and the menus are read again
// on SIGHUP. `look` is how the sysop's terminal is drawn (colours, raw code page 437); the nodes
// draw their local sides that way too. `web` is how the web line serves (web_gateway.h), when
// one of the sockets is of that kind.
[[nodiscard]] int RunListener(const BoardSettings& settings, const std::string& moduleDir,
                              const MenuSet& menus, const std::vector<ListenSpec>& addresses,
                              std::vector<ListenSocket> handedOver, const std::string& boardDir,
                              const ConsoleLook& look, const WebServerOptions& web = {});

}  // namespace bbshost
