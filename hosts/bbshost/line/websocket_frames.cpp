#include "hosts/bbshost/line/websocket_frames.h"

#include <wslay/wslay.h>

#include <algorithm>
#include <cstring>

namespace bbshost {

namespace {

constexpr std::uint8_t kContinuation = 0x0;
constexpr std::uint8_t kText = 0x1;
constexpr std::uint8_t kBinary = 0x2;

WebSocketFrames& Self(void* user) { return *static_cast<WebSocketFrames*>(user); }

}  // namespace

struct WebSocketFramesAccess {
  static ssize_t Recv(wslay_event_context_ptr context, std::uint8_t* buffer, std::size_t length,
                      int, void* user) {
    WebSocketFrames& self = Self(user);
    if (self.in_.empty()) {
      wslay_event_set_error(context, WSLAY_ERR_WOULDBLOCK);
      return -1;
    }
    const std::size_t n = std::min(length, self.in_.size());
    std::memcpy(buffer, self.in_.data(), n);
    self.in_.remove_prefix(n);
    return static_cast<ssize_t>(n);
  }

  static ssize_t Send(wslay_event_context_ptr, const std::uint8_t* data, std::size_t length, int,
                      void* user) {
    Self(user).out_.append(reinterpret_cast<const char*>(data), length);
    return static_cast<ssize_t>(length);
  }

  static void FrameStart(wslay_event_context_ptr,
                         const wslay_event_on_frame_recv_start_arg* frame, void* user) {
    WebSocketFrames& self = Self(user);
    const bool data = frame->opcode == kContinuation || frame->opcode == kBinary ||
                      frame->opcode == kText;
    self.dropFrame_ = !data;
    if (!data) return;  // a control frame between fragments leaves the message's count alone
    if (frame->opcode == kText) {
      self.dropFrame_ = true;
      self.QueueClose(WSLAY_CODE_UNSUPPORTED_DATA, "binary frames only");
      return;
    }
    if (frame->opcode == kBinary) self.messageBytes_ = 0;
    // The header says how long the frame is: a message over the bound ends before its payload.
    if (frame->payload_length > kMessageMax - self.messageBytes_) {
      self.dropFrame_ = true;
      self.QueueClose(WSLAY_CODE_MESSAGE_TOO_BIG, "message too long");
      return;
    }
    self.messageBytes_ += static_cast<std::size_t>(frame->payload_length);
  }

  static void FrameChunk(wslay_event_context_ptr, const wslay_event_on_frame_recv_chunk_arg* chunk,
                         void* user) {
    WebSocketFrames& self = Self(user);
    if (self.dropFrame_ || self.data_ == nullptr || self.closing()) return;
    self.data_->append(reinterpret_cast<const char*>(chunk->data), chunk->data_length);
  }
};

WebSocketFrames::WebSocketFrames() {
  static const wslay_event_callbacks callbacks = {
      WebSocketFramesAccess::Recv, WebSocketFramesAccess::Send, nullptr,
      WebSocketFramesAccess::FrameStart, WebSocketFramesAccess::FrameChunk, nullptr, nullptr};
  if (wslay_event_context_server_init(&context_, &callbacks, this) != 0) {
    context_ = nullptr;
    failed_ = true;
    return;
  }
  // The payload goes to the caller's line as it comes; only control frames are gathered.
  wslay_event_config_set_no_buffering(context_, 1);
  wslay_event_config_set_max_recv_msg_length(context_, kMessageMax);
}

WebSocketFrames::~WebSocketFrames() {
  if (context_ != nullptr) wslay_event_context_free(context_);
}

void WebSocketFrames::Receive(std::string_view bytes, std::string& data) {
  if (!closing()) Parse(bytes, &data);
}

void WebSocketFrames::ReceiveAfterClose(std::string_view bytes) { Parse(bytes, nullptr); }

void WebSocketFrames::Parse(std::string_view bytes, std::string* data) {
  if (context_ == nullptr || wslay_event_get_read_enabled(context_) == 0) return;
  in_ = bytes;
  data_ = data;
  if (wslay_event_recv(context_) != 0) failed_ = true;
  data_ = nullptr;
  in_ = {};
  Flush();  // pongs, and the close that answers the caller's or a bad frame
}

void WebSocketFrames::Send(std::string_view data) {
  if (context_ == nullptr || data.empty()) return;
  wslay_event_msg message{kBinary, reinterpret_cast<const std::uint8_t*>(data.data()), data.size()};
  if (wslay_event_queue_msg(context_, &message) != 0) return;  // a close has gone out
  Flush();
}

void WebSocketFrames::QueueClose(std::uint16_t code, std::string_view reason) {
  if (context_ == nullptr || closeQueued_) return;
  closeQueued_ = true;
  (void)wslay_event_queue_close(context_, code, reinterpret_cast<const std::uint8_t*>(reason.data()),
                                reason.size());
}

void WebSocketFrames::Close(std::uint16_t code, std::string_view reason) {
  QueueClose(code, reason);
  Flush();
}

void WebSocketFrames::Flush() {
  if (context_ != nullptr && wslay_event_send(context_) != 0) failed_ = true;
}

std::string WebSocketFrames::TakeOutput() {
  std::string out;
  out.swap(out_);
  return out;
}

bool WebSocketFrames::closing() const {
  return failed_ || closeQueued_ || wslay_event_get_read_enabled(context_) == 0 ||
         wslay_event_get_close_received(context_) != 0 || wslay_event_get_close_sent(context_) != 0;
}

bool WebSocketFrames::closeReceived() const {
  return context_ != nullptr && wslay_event_get_close_received(context_) != 0;
}

}  // namespace bbshost
