/*
 * Gives waiting callers the nodes that come free and turns away those who waited too long.
 * ServeWaiting works from the front of waiting_, which holds the oldest caller, first filling
 * nodes and then checking the time. TurnAway and Refuse log the reason, send a text in the form
 * the line kind needs and close the socket.
 */
#include "hosts/bbshost/nodes/waiting_callers.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "hosts/bbshost/line/websocket_frames.h"
#include "hosts/bbshost/nodes/listener_parts.h"

namespace bbshost {

void Listener::TurnAway(int caller, const std::string& peer, const std::string& address) {
  Refuse(caller, peer, address, kBusyText, "all lines are busy");
}

// Takes over the socket and closes it. kind_ must already be that of this caller, as it decides
// between plain text and WebSocket frames.
void Listener::Refuse(int caller, const std::string& peer, const std::string& address,
                      std::string_view text, const std::string& why) {
  // Logged before the line closes, so that whoever sees the line close finds the reason logged.
  Log(0, "Caller from " + peer + " turned away: " + why, address);
  std::string bytes(text);
  if (kind_ == LineKind::Web) {
    // A web caller's socket after the handshake: the text in a frame, and the close after it.
    WebSocketFrames frames;
    frames.Send(text);
    frames.Close(1001, "call refused");
    bytes = frames.TakeOutput();
  }
  (void)::send(caller, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  ::close(caller);
}

// Counts the calls on nodes and the callers still waiting, so waiting ones weigh on an address
// too.
int Listener::CallsFrom(const std::string& address) const {
  int calls = 0;
  for (const NodeSlot& slot : nodes_) calls += slot.busy() && slot.address == address ? 1 : 0;
  for (const WaitingCaller& caller : waiting_) calls += caller.address == address ? 1 : 0;
  return calls;
}

void Listener::ServeWaiting() {
  while (!waiting_.empty() && !stopping_) {
    const std::size_t free = FreeNode();
    if (free == 0) break;
    // A copy, because pop_front destroys the entry before its fields are used.
    const WaitingCaller caller = waiting_.front();
    waiting_.pop_front();
    peer_ = caller.peer;
    kind_ = caller.kind;
    address_ = caller.address;
    Log(static_cast<unsigned>(free), "Connection from " + peer_, address_);
    StartNode(free, caller.fd);
  }
  bool ending = false;
  for (const NodeSlot& slot : nodes_) ending = ending || (slot.busy() && slot.ending);
  const auto now = std::chrono::steady_clock::now();
  while (!waiting_.empty()) {
    const WaitingCaller& caller = waiting_.front();
    const auto waited = now - caller.since;
    // The first caller who may still wait ends the loop, as those behind came later. After 3
    // seconds a caller is turned away if no node is ending; with one ending, the limit is
    // kStopWait. When the board stops, nobody waits on.
    if (!stopping_ && (waited < kBusyGrace || (ending && waited < kStopWait))) break;
    kind_ = caller.kind;
    TurnAway(caller.fd, caller.peer, caller.address);
    waiting_.pop_front();
  }
}

}  // namespace bbshost
