#include "hosts/bbshost/nodes/waiting_callers.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "hosts/bbshost/nodes/listener_parts.h"

namespace bbshost {

void Listener::TurnAway(int caller, const std::string& peer) {
  (void)::send(caller, kBusyText, sizeof kBusyText - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  ::close(caller);
  Log(0, "Caller from " + peer + " turned away: all lines are busy");
}

void Listener::ServeWaiting() {
  while (!waiting_.empty() && !stopping_) {
    const std::size_t free = FreeNode();
    if (free == 0) break;
    const WaitingCaller caller = waiting_.front();
    waiting_.pop_front();
    peer_ = caller.peer;
    if (!console_) std::fprintf(stderr, "bbshost: node %zu: caller from %s\n", free, peer_.c_str());
    StartNode(free, caller.fd);
  }
  bool ending = false;
  for (const NodeSlot& slot : nodes_) ending = ending || (slot.busy() && slot.ending);
  const auto now = std::chrono::steady_clock::now();
  while (!waiting_.empty()) {
    const WaitingCaller& caller = waiting_.front();
    const auto waited = now - caller.since;
    if (!stopping_ && (waited < kBusyGrace || (ending && waited < kStopWait))) break;
    TurnAway(caller.fd, caller.peer);
    waiting_.pop_front();
  }
}

}  // namespace bbshost
