// Callers in a browser: the web line's server, on libwebsockets, in a loop of its own.
//
// One port serves
//   GET /             the terminal page and its assets, files of the web folder only (the
//                     library refuses paths that leave the folder)
//   GET /status.json  a body the owner makes at each request (hooks.status), not cached
//   /ws               the WebSocket line, subprotocol "binary": every binary frame carries bytes
//                     of the caller's telnet stream, as BBS web terminals send them, so the
//                     node at the other end runs its ordinary telnet line over it
//
// A WebSocket caller on plain HTTP is handed over once the handshake is done: its socket goes to
// the owner (hooks.caller), who gives it to a node, and the node does the WebSocket framing itself
// (websocket_frames.h), so that a key and its echo cross no process but the node. The library's
// own descriptor for it is replaced by a stand-in socket before the library closes it, so that
// its close path (a close frame, shutdown) never reaches the caller. A client must wait for the
// handshake's answer before it sends (RFC 6455, 4.1), so the library holds none of its frames
// then; the handover waits two writable turns, in which whatever the library had read past the
// request would have been parsed: a client that sent early is closed (1002), never handed on.
//
// Over TLS the session lives in this process: each WebSocket caller gets a stream socket pair, the
// server relays between the WebSocket and its own end, and hands the other end to the owner. The
// relay keeps at most kRelayBufferMax bytes each way; beyond that it stops reading the side that
// sends, so that a flood fills the kernel's buffers and the sender waits, never the server.
//
// Bounds: a frame or a message longer than kMessageMax closes the connection (1009), a text
// frame too (1003: the line carries bytes); a bad frame (reserved bits, an unknown
// opcode) is closed by the library. Request headers are bounded (4 KiB), a request or a
// handshake that does not finish within kRequestSeconds is dropped, and at most
// kConnectionsMax connections are open at once (more are closed at once).
//
// A WebSocket handshake with an Origin header is taken only from the page's own origin (the
// scheme and the Host header the request came with) or one of `options.origins`; a client
// without one (no browser) is taken. TLS is used when a certificate and a key are given; every
// connection on the port then speaks TLS.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "hosts/bbshost/line/websocket_frames.h"

namespace bbshost {

inline constexpr std::size_t kRelayBufferMax = 64 * 1024;
inline constexpr int kConnectionsMax = 128;
inline constexpr int kRequestSeconds = 10;

struct WebServerOptions {
  std::string webRoot;               // the page's folder (index.html and its assets)
  std::vector<std::string> origins;  // origins taken besides the page's own ("https://bbs.example")
  std::string certPath;              // TLS: both set, or neither
  std::string keyPath;
};

struct WebServerHooks {
  // A WebSocket caller: `lineFd` is what the node gets, which the hook owns from here (closes
  // it): with `handed`, the caller's socket itself after the handshake, in WebSocket frames;
  // without, the node's end of the caller's byte stream (the relay). `connectionFd` is the
  // caller's TCP connection, to read the caller's address from. False: no node takes the caller,
  // the connection ends.
  std::function<bool(int lineFd, int connectionFd, bool handed)> caller;
  // The body of /status.json.
  std::function<std::string()> status;
  // The control descriptor is readable. False: the owner has gone; no more callers are taken,
  // and the server ends once the calls it relays have ended (at most kDrainSeconds).
  std::function<bool()> control;
};

inline constexpr int kDrainSeconds = 15;

// Why the server could not start: empty when it ran (and has ended).
using WebServerError = std::string;

// Serves on `listenFds` (listening stream sockets, the server accepts on them) until
// hooks.control gives false and the relayed calls have ended. `ready` is called once the server
// is set up (with an empty text) or could not be (with the reason), before any caller is taken.
[[nodiscard]] WebServerError RunWebServer(const WebServerOptions& options,
                                          const std::vector<int>& listenFds, int controlFd,
                                          const WebServerHooks& hooks,
                                          const std::function<void(const std::string&)>& ready);

}  // namespace bbshost
