// The listener under a service manager: listening sockets handed over at start (socket
// activation), and the listener's state reported back (ready, reloading, stopping).
//
// A handed-over socket is named after its kind of line (LineKindInfo::socketName: "telnet"), as
// a socket unit's FileDescriptorName= sets it; a socket with any other name, or one that is no
// listening stream socket, is an error, so that a unit that hands over the wrong socket fails at
// start rather than serving the wrong protocol. Without a service manager (no LISTEN_FDS, no
// NOTIFY_SOCKET) none of this does anything.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "hosts/bbshost/nodes/listen_address.h"

namespace bbshost {

struct HandedOver {
  std::vector<ListenSocket> sockets;
  std::string error;  // set when a socket is not one the listener can use
};

// Takes the sockets handed over to this process (and unsets LISTEN_FDS and its companions, so
// that no node or module sees them).
[[nodiscard]] HandedOver TakeHandedOverSockets();

// "READY=1" with a status line naming where callers are taken.
void NotifyReady(std::string_view status);
// "RELOADING=1": the board's files are being read again; NotifyReady follows.
void NotifyReloading();
// "STOPPING=1": the calls are being ended.
void NotifyStopping();

}  // namespace bbshost
