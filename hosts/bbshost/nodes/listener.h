// bbshost --listen: telnet callers, each on a node in a process of its own.
//
// The listener accepts callers on one TCP address (127.0.0.1 unless another is given), gives
// each the lowest free node number from 1 to Nodes= and forks the node (node.h); a caller who
// finds every node busy waits a little for one to end (longer while a node is ending its call),
// then gets one line, "All lines are busy, please call again later.", and is closed. The
// listener reaps every node, logs a node that crashed (with its number and signal) in
// ACTIVITY.LOG, and on SIGTERM, SIGINT or SIGHUP tells each node to end its call (the node
// saves the user record and the caller-log record) and waits for them, at most 10 seconds
// before it kills what is left. A board has one listener (claims.h).
//
// Each node has two socket pairs to the listener: its local side (the screen the sysop sees,
// the sysop's keys) and its status lines. The listener keeps each node's screen as a screen
// grid (node_screen.h), so that a node can be viewed at any time. At a terminal the listener
// is the sysop's console (README: the node list, a node's number to view it, Ctrl-] back to the
// list); without one it logs to standard error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dos/dos.h"
#include "hosts/bbshost/board/menus.h"
#include "hosts/bbshost/board/settings.h"
#include "hosts/bbshost/line/terminal.h"

namespace bbshost {

struct ListenAddress {
  std::string address = "127.0.0.1";
  std::uint16_t port = 0;  // 0: any free port (it is printed)
};

// "[ADDR:]PORT": ADDR an IPv4 address or "localhost"; nothing for anything else.
[[nodiscard]] std::optional<ListenAddress> ParseListenAddress(std::string_view text);

// Serves callers until a stop signal; the exit status (1 when the address can't be used).
// `settings` are resolved for the console's node; each node gets its own number and work path.
// `look` is how the sysop's terminal is drawn (colours, raw code page 437); the nodes draw their
// local sides that way too.
[[nodiscard]] int RunListener(const BoardSettings& settings, const std::string& moduleDir,
                              const MenuSet& menus, const ListenAddress& address,
                              const ConsoleLook& look);

}  // namespace bbshost
