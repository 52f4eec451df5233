// The server's side of WebSocket framing over a connection whose handshake is done, with no I/O
// of its own (wslay does the frame parsing and building): bytes from the network go in, the
// payload of the caller's binary messages comes out, and the bytes to send back (our frames,
// pongs, the close) wait in its output. The web line's node runs its telnet line over it.
//
//   - Binary frames only: a text frame is answered with close 1003.
//   - A frame or a message (its fragments together) longer than kMessageMax: close 1009,
//     checked on the frame's header, before its payload is taken.
//   - A bad frame (reserved bits, an unknown opcode, an unmasked frame, a control frame that is
//     long or fragmented, a continuation without a start): close 1002.
//   - A ping is answered with a pong; a pong is ignored.
//   - Once a close has been sent or received, nothing more is taken from the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct wslay_event_context;

namespace bbshost {

inline constexpr std::size_t kMessageMax = 64 * 1024;

class WebSocketFrames {
 public:
  WebSocketFrames();
  ~WebSocketFrames();
  WebSocketFrames(const WebSocketFrames&) = delete;
  WebSocketFrames& operator=(const WebSocketFrames&) = delete;

  // Bytes from the network; the payload of binary messages is appended to `data`.
  void Receive(std::string_view bytes, std::string& data);
  // Data to the caller, in binary frames.
  void Send(std::string_view data);
  // Ends the connection from our side with `code` (nothing once a close has gone out).
  void Close(std::uint16_t code, std::string_view reason);
  // Bytes from the network after the close, parsed only for the caller's answer to it.
  void ReceiveAfterClose(std::string_view bytes);
  // The bytes to send to the network since the last call.
  [[nodiscard]] std::string TakeOutput();
  // True once a close has been queued or received, or the stream could not be read: no more of
  // the caller's data comes out.
  [[nodiscard]] bool closing() const;
  // True once the caller's close has come.
  [[nodiscard]] bool closeReceived() const;

 private:
  friend struct WebSocketFramesAccess;  // the library's callbacks
  void Parse(std::string_view bytes, std::string* data);
  void QueueClose(std::uint16_t code, std::string_view reason);
  void Flush();

  wslay_event_context* context_ = nullptr;
  std::string_view in_;          // what Receive is parsing
  std::string* data_ = nullptr;  // where Receive puts payload while it runs
  std::string out_;
  std::size_t messageBytes_ = 0;  // of the message whose frames are coming in
  bool dropFrame_ = false;        // the frame being received is refused: its payload is not data
  bool closeQueued_ = false;
  bool failed_ = false;
};

}  // namespace bbshost
