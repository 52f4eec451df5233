// The callers who find every node busy: they wait for a node to end, in the order they came,
// at most one for each node, and are turned away with one line when the wait is over.
#pragma once

#include <chrono>
#include <string>

namespace bbshost {

// A caller who finds every node busy waits this long for one to end before being turned away,
// and while a node is ending its call (its caller has gone: one who calls straight back, say)
// up to kStopWait.
constexpr auto kBusyGrace = std::chrono::seconds(2);
constexpr int kWaitingTickMs = 100;
constexpr char kBusyText[] = "All lines are busy, please call again later.\r\n";
constexpr char kBannedText[] =
    "Too many failed logins from your address. Please call again later.\r\n";
constexpr char kPerAddressText[] =
    "Too many calls from your address at once. Please call again later.\r\n";

// A caller accepted while every node was busy, waiting for one to end.
struct WaitingCaller {
  int fd = -1;
  std::string peer;
  std::string address;
  std::chrono::steady_clock::time_point since;
};

}  // namespace bbshost
