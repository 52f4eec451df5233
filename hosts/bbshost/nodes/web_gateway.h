// The web line's process: the listener forks it at the start with the web line's listening
// sockets, and it runs the web server (line/websocket_server.h) in a loop of its own, so that the
// listener's loop and the nodes it forks hold none of the library's state or connections.
//
// The two talk over a socket pair of datagrams:
//   to the listener   "R" the server is up; "F reason" it could not start (the listener stops);
//                     "W" and the caller's socket address (its bytes) with a descriptor: a
//                     WebSocket caller on plain HTTP, the caller's own socket once the handshake
//                     is done, whose frames the node reads and writes itself;
//                     "C" and the address with a descriptor: a WebSocket caller over TLS, whose
//                     telnet stream the process relays on the descriptor (a socket pair);
//                     the listener gives either a node as it gives a telnet caller one (or
//                     turns it away, through the same descriptor)
//   to the process    "N json" the nodes as the who list shows them, for /status.json
// The process ends when the listener's end closes, once the calls it carries have ended.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "hosts/bbshost/board/settings.h"
#include "hosts/bbshost/line/websocket_server.h"
#include "hosts/bbshost/nodes/listen_address.h"

namespace bbshost {

class WebGateway {
 public:
  WebGateway() = default;
  ~WebGateway();
  WebGateway(const WebGateway&) = delete;
  WebGateway& operator=(const WebGateway&) = delete;

  // Forks the process on `sockets` (closed here, in the listener) and waits for it to be up;
  // false with the reason when it isn't.
  [[nodiscard]] bool Start(const BoardSettings& settings, const WebServerOptions& options,
                           const std::vector<ListenSocket>& sockets, std::string* error);
  // The listener's end, to poll; -1 when there is no web line (or it has gone).
  [[nodiscard]] int fd() const { return control_; }

  struct Caller {
    int fd = -1;
    sockaddr_storage from{};  // the caller's address (of the TCP connection)
    socklen_t length = 0;
    bool webSocket = false;  // fd is the caller's socket, in WebSocket frames ("W")
  };
  // When fd() is readable: a caller, or nothing (another message, or the process has gone, which
  // closes fd()).
  [[nodiscard]] std::optional<Caller> Read();
  // Tells the process the nodes as callers see them (NodesJson), when they changed.
  void Publish(const std::string& nodesJson);
  // Closes the listener's end and waits for the process, at most a little longer than it
  // takes to end its calls.
  void Finish();

 private:
  int control_ = -1;
  pid_t pid_ = 0;
  std::string published_;
};

}  // namespace bbshost
