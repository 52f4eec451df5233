// The listener's node table: a slot for each node number with the node's process, its two
// sockets to the listener (the local side and the status lines), the caller's address, who is
// on it and what they do, and its screen as it stands. node_table.cpp starts a node's process,
// reads its screen and its status lines, sends it what the relay holds for it, reaps it and
// empties its slot, and ends every node's call when the listener stops.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <ctime>
#include <string>

#include "hosts/bbshost/nodes/node_screen.h"

namespace bbshost {

constexpr std::size_t kStatusLineMax = 256;
constexpr auto kStopWait = std::chrono::seconds(10);

struct NodeSlot {
  pid_t pid = 0;
  int console = -1;  // the node's local side
  int status = -1;   // its status lines
  std::string peer;
  std::string address;  // the peer without its port
  std::time_t since = 0;
  std::string user;    // UTF-8
  std::string doing;   // UTF-8
  NodeScreen screen;  // the local screen as it stands
  std::string statusBuffer;
  bool ending = false;  // the call is over: the node saves it and ends
  [[nodiscard]] bool busy() const { return pid != 0; }
};

}  // namespace bbshost
