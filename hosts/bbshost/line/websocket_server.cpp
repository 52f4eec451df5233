#include "hosts/bbshost/line/websocket_server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <libwebsockets.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>

namespace bbshost {

namespace {

// Bytes a WebSocket frame or a write to the pair carries at a time.
constexpr std::size_t kChunk = 4096;
constexpr std::size_t kHeaderMax = 4096;

constexpr char kWebProtocol[] = "binary";
constexpr char kStatusProtocol[] = "corvane-status";
constexpr char kRelayProtocol[] = "corvane-relay";
constexpr char kAcceptProtocol[] = "corvane-accept";
constexpr char kControlProtocol[] = "corvane-control";
constexpr char kLinePath[] = "/ws";

// Marks a wsi as one of the callers' TCP connections (its opaque user data), for the count.
char tcpMark = 0;

// One WebSocket caller and the pair that carries its bytes to the node.
struct Relay {
  lws* ws = nullptr;
  lws* pair = nullptr;
  std::string toWs;    // the node's bytes, waiting for the WebSocket
  std::string toNode;  // the caller's bytes, waiting for the pair
  bool pairGone = false;
  bool wsPaused = false;    // the caller's frames are not read while toNode is full
  bool pairPaused = false;  // the node's bytes are not read while toWs is full
  std::size_t messageBytes = 0;
};

// What lws keeps for every wsi of ours (zeroed by the library).
struct PerWsi {
  Relay* relay;       // a WebSocket caller or its pair
  std::string* body;  // /status.json's body while it is sent
  bool handoverPending;  // a caller on plain HTTP whose socket goes over once the answer is out
};

// A caller's socket is handed over as the handshake completes, while the library is in its
// callback and reads nothing more: a client may send as soon as it has the answer, and what it
// sends must reach the node, not this process. Only an answer the kernel did not take whole
// waits for the next writable turn (the client can't have it yet, so it can't have sent a frame).

struct Server {
  const WebServerOptions* options = nullptr;
  const WebServerHooks* hooks = nullptr;
  bool tls = false;
  bool draining = false;
  int open = 0;     // callers' TCP connections
  int relays = 0;   // WebSocket callers on line
};

Server* ServerOf(lws* wsi) {
  return static_cast<Server*>(lws_context_user(lws_get_context(wsi)));
}

std::string Header(lws* wsi, lws_token_indexes token) {
  const int length = lws_hdr_total_length(wsi, token);
  if (length <= 0 || static_cast<std::size_t>(length) >= kHeaderMax) return {};
  std::string out(static_cast<std::size_t>(length) + 1, '\0');
  if (lws_hdr_copy(wsi, out.data(), length + 1, token) < 0) return {};
  out.resize(static_cast<std::size_t>(length));
  return out;
}

// The host and port an origin names: "https://bbs.example:8443" -> "bbs.example:8443".
std::string_view Authority(std::string_view origin) {
  const auto scheme = origin.find("://");
  if (scheme == std::string_view::npos) return {};
  origin.remove_prefix(scheme + 3);
  return origin.substr(0, origin.find('/'));
}

// A browser's page may open the line only from the page's own host (the scheme is left out of
// the comparison: behind a proxy that ends TLS the page is https and the request http) or from
// an origin the sysop named.
bool OriginAllowed(lws* wsi, const WebServerOptions& options) {
  const std::string origin = Header(wsi, WSI_TOKEN_ORIGIN);
  if (origin.empty()) return lws_hdr_total_length(wsi, WSI_TOKEN_ORIGIN) <= 0;
  for (const std::string& allowed : options.origins) {
    if (origin == allowed) return true;
  }
  const std::string host = Header(wsi, WSI_TOKEN_HOST);
  return !host.empty() && Authority(origin) == host;
}

void Pause(lws* wsi, bool& paused, bool pause) {
  if (wsi == nullptr || paused == pause) return;
  paused = pause;
  lws_rx_flow_control(wsi, pause ? 0 : 1);
}

// Sends up to one chunk of `pending` on `wsi` as `protocol`; false when the write failed.
bool WriteChunk(lws* wsi, std::string& pending, lws_write_protocol protocol) {
  unsigned char buffer[LWS_PRE + kChunk];
  const std::size_t n = std::min(pending.size(), kChunk);
  std::memcpy(buffer + LWS_PRE, pending.data(), n);
  if (lws_write(wsi, buffer + LWS_PRE, n, protocol) < static_cast<int>(n)) return false;
  pending.erase(0, n);
  return true;
}

int CloseWith(lws* wsi, lws_close_status status, const char* why) {
  lws_close_reason(wsi, status,
                   reinterpret_cast<unsigned char*>(const_cast<char*>(why)), std::strlen(why));
  return -1;
}

// A WebSocket caller is on: the pair is made, its far end goes to the owner for a node.
bool StartRelay(lws* wsi, PerWsi& per, Server& server) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
  ::fcntl(pair[0], F_SETFL, ::fcntl(pair[0], F_GETFL) | O_NONBLOCK);
  if (!server.hooks->caller(pair[1], lws_get_socket_fd(wsi), false)) {
    ::close(pair[0]);
    return false;
  }
  lws_sock_file_fd_type fd{};
  fd.sockfd = pair[0];
  lws* pairWsi = lws_adopt_descriptor_vhost(lws_get_vhost(wsi), LWS_ADOPT_SOCKET, fd,
                                            kRelayProtocol, nullptr);
  if (pairWsi == nullptr) return false;  // the library closed the descriptor
  auto* relay = new Relay;
  relay->ws = wsi;
  relay->pair = pairWsi;
  static_cast<PerWsi*>(lws_wsi_user(pairWsi))->relay = relay;
  per.relay = relay;
  ++server.relays;
  return true;
}

// A caller on plain HTTP: its socket itself goes to the owner, and so to a node, which does the
// WebSocket framing from here. The library's descriptor is then made a stand-in socket (connected
// to nothing), so that whatever its close does (a close frame, shutdown) reaches no caller.
// False: nothing was handed, the library still has the caller.
bool HandOver(lws* wsi, Server& server) {
  const int fd = lws_get_socket_fd(wsi);
  const int standIn = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (standIn < 0) return false;
  const int handed = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (handed < 0 || !server.hooks->caller(handed, handed, true)) {  // the hook closes `handed`
    ::close(standIn);
    return false;
  }
  // The node has the caller now; the library, which does no I/O while this callback runs, never
  // touches the caller's socket again.
  while (::dup2(standIn, fd) < 0 && errno == EINTR) {
  }
  ::close(standIn);
  return true;
}

int RefuseNoNode(lws* wsi) {
  static const char busy[] = "All lines are busy, please call again later.\r\n";
  unsigned char buffer[LWS_PRE + sizeof busy];
  std::memcpy(buffer + LWS_PRE, busy, sizeof busy - 1);
  (void)lws_write(wsi, buffer + LWS_PRE, sizeof busy - 1, LWS_WRITE_BINARY);
  return CloseWith(wsi, LWS_CLOSE_STATUS_GOINGAWAY, "no node");
}

// The caller's bytes, bounded by frame and by message.
int Receive(lws* wsi, Relay& relay, const void* in, std::size_t length) {
  if (!lws_frame_is_binary(wsi)) {
    return CloseWith(wsi, LWS_CLOSE_STATUS_UNACCEPTABLE_OPCODE, "binary frames only");
  }
  relay.messageBytes += length;
  if (relay.messageBytes + lws_remaining_packet_payload(wsi) > kMessageMax) {
    return CloseWith(wsi, LWS_CLOSE_STATUS_MESSAGE_TOO_LARGE, "message too long");
  }
  // The last piece of a message's last frame: the next message is counted afresh.
  if (lws_is_final_fragment(wsi)) relay.messageBytes = 0;
  if (relay.pair == nullptr) return 0;
  // A key goes to the node at once when nothing waits before it (no round through the loop).
  std::string_view bytes(static_cast<const char*>(in), length);
  if (relay.toNode.empty()) {
    const ssize_t sent = ::send(lws_get_socket_fd(relay.pair), bytes.data(), bytes.size(),
                                MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent > 0) bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  if (bytes.empty()) return 0;
  relay.toNode.append(bytes);
  lws_callback_on_writable(relay.pair);
  if (relay.toNode.size() >= kRelayBufferMax) Pause(wsi, relay.wsPaused, true);
  return 0;
}

int ServeStatus(lws* wsi, PerWsi& per, Server& server) {
  if (lws_hdr_total_length(wsi, WSI_TOKEN_GET_URI) <= 0) {
    if (lws_return_http_status(wsi, HTTP_STATUS_METHOD_NOT_ALLOWED, nullptr) != 0) return -1;
    return lws_http_transaction_completed(wsi) != 0 ? -1 : 0;
  }
  per.body = new std::string(server.hooks->status());
  unsigned char headers[LWS_PRE + 1024];
  unsigned char* start = headers + LWS_PRE;
  unsigned char* p = start;
  unsigned char* end = headers + sizeof headers - 1;
  static const char noStore[] = "no-store";
  static const char anyone[] = "*";
  if (lws_add_http_common_headers(wsi, HTTP_STATUS_OK, "application/json", per.body->size(), &p,
                                  end) != 0 ||
      lws_add_http_header_by_token(wsi, WSI_TOKEN_HTTP_CACHE_CONTROL,
                                   reinterpret_cast<const unsigned char*>(noStore),
                                   sizeof noStore - 1, &p, end) != 0 ||
      // A dashboard on another site may read it: it holds only what the board shows callers.
      lws_add_http_header_by_name(wsi,
                                  reinterpret_cast<const unsigned char*>("access-control-allow-origin:"),
                                  reinterpret_cast<const unsigned char*>(anyone), 1, &p, end) != 0 ||
      lws_finalize_write_http_header(wsi, start, &p, end) != 0) {
    return -1;
  }
  lws_callback_on_writable(wsi);
  return 0;
}

void DropBody(PerWsi* per) {
  if (per == nullptr || per->body == nullptr) return;
  delete per->body;
  per->body = nullptr;
}

// Ends a relay from the WebSocket's side: the pair closes, so the node sees its caller hang up.
void EndRelay(PerWsi& per, Server& server) {
  Relay* relay = per.relay;
  if (relay == nullptr) return;
  per.relay = nullptr;
  if (relay->pair != nullptr) {
    static_cast<PerWsi*>(lws_wsi_user(relay->pair))->relay = nullptr;
    lws_set_timeout(relay->pair, PENDING_TIMEOUT_KILLED_BY_PARENT, LWS_TO_KILL_ASYNC);
  }
  delete relay;
  --server.relays;
}

void Accept(lws* wsi, Server& server) {
  const int listenFd = lws_get_socket_fd(wsi);
  for (;;) {
    const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    if (server.draining || server.open >= kConnectionsMax) {
      ::close(fd);
      continue;
    }
    // A key's echo is a few bytes: sent at once, not held back for the last packet's ACK.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    lws* tcp = lws_adopt_socket_vhost(lws_get_vhost(wsi), fd);
    if (tcp == nullptr) continue;  // the library closed it
    lws_set_opaque_user_data(tcp, &tcpMark);
    ++server.open;
  }
}

int Callback(lws* wsi, lws_callback_reasons reason, void* user, void* in, std::size_t length) {
  Server& server = *ServerOf(wsi);
  auto* per = static_cast<PerWsi*>(user);
  switch (reason) {
    case LWS_CALLBACK_RAW_RX_FILE:
      if (std::strcmp(lws_get_protocol(wsi)->name, kAcceptProtocol) == 0) {
        Accept(wsi, server);
        return 0;
      }
      if (!server.draining && !server.hooks->control()) server.draining = true;
      return server.draining ? -1 : 0;
    case LWS_CALLBACK_RAW_CLOSE_FILE:
      if (std::strcmp(lws_get_protocol(wsi)->name, kControlProtocol) == 0) server.draining = true;
      return 0;

    case LWS_CALLBACK_FILTER_PROTOCOL_CONNECTION:
      if (server.draining || Header(wsi, WSI_TOKEN_GET_URI) != kLinePath ||
          !OriginAllowed(wsi, *server.options)) {
        return 1;
      }
      return 0;
    case LWS_CALLBACK_ESTABLISHED:
      // Over TLS the session lives here: the caller's stream is relayed. On plain HTTP the
      // caller's socket goes to the node once the library is done with it.
      if (!server.tls) {
        if (lws_partial_buffered(wsi) == 0) return HandOver(wsi, server) ? -1 : RefuseNoNode(wsi);
        per->handoverPending = true;
        lws_callback_on_writable(wsi);
        return 0;
      }
      return StartRelay(wsi, *per, server) ? 0 : RefuseNoNode(wsi);
    case LWS_CALLBACK_RECEIVE:
      if (per->handoverPending) {
        // The handshake's answer is not all out: a client must wait for it before it sends a
        // frame, so this is from one that did not, and no node gets it.
        per->handoverPending = false;
        return CloseWith(wsi, LWS_CLOSE_STATUS_PROTOCOL_ERR, "frames before the handshake's answer");
      }
      if (per->relay == nullptr) return -1;
      return Receive(wsi, *per->relay, in, length);
    case LWS_CALLBACK_SERVER_WRITEABLE: {
      if (per->handoverPending) return HandOver(wsi, server) ? -1 : RefuseNoNode(wsi);
      Relay* relay = per->relay;
      if (relay == nullptr) return -1;
      if (!relay->toWs.empty()) {
        if (!WriteChunk(wsi, relay->toWs, LWS_WRITE_BINARY)) return -1;
        // More to send, or the close to send after the node's last bytes.
        if (!relay->toWs.empty() || relay->pairGone) lws_callback_on_writable(wsi);
        if (relay->toWs.size() < kRelayBufferMax / 2) Pause(relay->pair, relay->pairPaused, false);
        return 0;
      }
      if (relay->pairGone) return CloseWith(wsi, LWS_CLOSE_STATUS_NORMAL, "call ended");
      return 0;
    }
    case LWS_CALLBACK_CLOSED:
      EndRelay(*per, server);
      return 0;

    case LWS_CALLBACK_RAW_RX: {
      Relay* relay = per->relay;
      if (relay == nullptr) return -1;
      relay->toWs.append(static_cast<const char*>(in), length);
      // The node's echo goes out in this turn when the WebSocket takes it now.
      if (relay->toWs.size() <= kChunk && !lws_send_pipe_choked(relay->ws)) {
        if (!WriteChunk(relay->ws, relay->toWs, LWS_WRITE_BINARY)) return -1;
        return 0;
      }
      lws_callback_on_writable(relay->ws);
      if (relay->toWs.size() >= kRelayBufferMax) Pause(wsi, relay->pairPaused, true);
      return 0;
    }
    case LWS_CALLBACK_RAW_WRITEABLE: {
      Relay* relay = per->relay;
      if (relay == nullptr) return -1;
      if (relay->toNode.empty()) return 0;
      const ssize_t sent = ::send(lws_get_socket_fd(wsi), relay->toNode.data(),
                                  std::min(relay->toNode.size(), kChunk), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return -1;
      if (sent > 0) relay->toNode.erase(0, static_cast<std::size_t>(sent));
      if (!relay->toNode.empty()) lws_callback_on_writable(wsi);
      if (relay->toNode.size() < kRelayBufferMax / 2) Pause(relay->ws, relay->wsPaused, false);
      return 0;
    }
    case LWS_CALLBACK_RAW_CLOSE:
      // The node has ended the call: what it sent last goes out, then the WebSocket closes.
      if (per->relay != nullptr) {
        per->relay->pair = nullptr;
        per->relay->pairGone = true;
        lws_callback_on_writable(per->relay->ws);
        per->relay = nullptr;
      }
      return 0;

    case LWS_CALLBACK_HTTP:
      // Only /status.json's mount comes here as its own protocol: anything else is a path
      // the page's folder has no file for.
      if (std::strcmp(lws_get_protocol(wsi)->name, kStatusProtocol) != 0) {
        // The answer ends the request: the connection is ready for the browser's next one.
        if (lws_return_http_status(wsi, HTTP_STATUS_NOT_FOUND, nullptr) != 0) return -1;
        return lws_http_transaction_completed(wsi) != 0 ? -1 : 0;
      }
      return ServeStatus(wsi, *per, server);
    case LWS_CALLBACK_HTTP_WRITEABLE: {
      if (per == nullptr || per->body == nullptr) return -1;
      std::string& body = *per->body;
      const bool last = body.size() <= kChunk;
      if (!WriteChunk(wsi, body, last ? LWS_WRITE_HTTP_FINAL : LWS_WRITE_HTTP)) return -1;
      if (!last) {
        lws_callback_on_writable(wsi);
        return 0;
      }
      DropBody(per);
      return lws_http_transaction_completed(wsi) != 0 ? -1 : 0;
    }
    case LWS_CALLBACK_CLOSED_HTTP:
    case LWS_CALLBACK_HTTP_DROP_PROTOCOL:
      DropBody(per);
      return 0;

    case LWS_CALLBACK_WSI_DESTROY:
      if (lws_get_opaque_user_data(wsi) == &tcpMark) {
        lws_set_opaque_user_data(wsi, nullptr);
        --server.open;
      }
      return 0;
    default:
      return lws_callback_http_dummy(wsi, reason, user, in, length);
  }
}

bool Readable(const std::string& path) { return !path.empty() && ::access(path.c_str(), R_OK) == 0; }

}  // namespace

WebServerError RunWebServer(const WebServerOptions& options, const std::vector<int>& listenFds,
                            int controlFd, const WebServerHooks& hooks,
                            const std::function<void(const std::string&)>& ready) {
  auto fail = [&](const std::string& why) {
    ready(why);
    return why;
  };
  Server server;
  server.options = &options;
  server.hooks = &hooks;
  server.tls = !options.certPath.empty() || !options.keyPath.empty();
  if (server.tls && (!Readable(options.certPath) || !Readable(options.keyPath))) {
    return fail("the web line's certificate or key can't be read: " + options.certPath + ", " +
                options.keyPath);
  }
  const std::string index = options.webRoot + "/index.html";
  if (!Readable(index)) return fail("the web page is missing: " + index + " can't be read");
  lws_set_log_level(LLL_ERR, nullptr);

  static const lws_protocols protocols[] = {
      {"http", Callback, sizeof(PerWsi), 0, 0, nullptr, 0},
      {kWebProtocol, Callback, sizeof(PerWsi), kChunk, 0, nullptr, kChunk},
      {kStatusProtocol, Callback, sizeof(PerWsi), 0, 0, nullptr, 0},
      {kRelayProtocol, Callback, sizeof(PerWsi), kChunk, 0, nullptr, 0},
      {kAcceptProtocol, Callback, sizeof(PerWsi), 0, 0, nullptr, 0},
      {kControlProtocol, Callback, sizeof(PerWsi), 0, 0, nullptr, 0},
      {nullptr, nullptr, 0, 0, 0, nullptr, 0}};

  lws_http_mount status{};
  status.mountpoint = "/status.json";
  status.mountpoint_len = static_cast<unsigned char>(std::strlen(status.mountpoint));
  status.origin = kStatusProtocol;
  status.origin_protocol = LWSMPRO_CALLBACK;
  lws_http_mount files{};
  files.mount_next = &status;
  files.mountpoint = "/";
  files.mountpoint_len = 1;
  files.origin = options.webRoot.c_str();
  files.def = "index.html";
  files.origin_protocol = LWSMPRO_FILE;

  lws_context_creation_info info{};
  info.port = CONTEXT_PORT_NO_LISTEN_SERVER;
  info.protocols = protocols;
  info.mounts = &files;
  info.user = &server;
  info.timeout_secs = kRequestSeconds;
  info.keepalive_timeout = kRequestSeconds;
  info.max_http_header_data = kHeaderMax;
  info.max_http_header_pool = kConnectionsMax;
  // HTTP/1.1 only: the line is a WebSocket of the plain kind.
  info.alpn = "http/1.1";
  if (server.tls) {
    info.options |= LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT;
    info.ssl_cert_filepath = options.certPath.c_str();
    info.ssl_private_key_filepath = options.keyPath.c_str();
  }
  lws_context* context = lws_create_context(&info);
  if (context == nullptr) return fail("the web line can't start (its certificate and key?)");
  lws_vhost* vhost = lws_get_vhost_by_name(context, "default");
  bool adopted = vhost != nullptr;
  auto adoptFile = [&](int fd, const char* protocol) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    lws_sock_file_fd_type desc{};
    desc.filefd = fd;
    return lws_adopt_descriptor_vhost(vhost, LWS_ADOPT_RAW_FILE_DESC, desc, protocol, nullptr) !=
           nullptr;
  };
  for (const int fd : listenFds) adopted = adopted && adoptFile(fd, kAcceptProtocol);
  adopted = adopted && adoptFile(controlFd, kControlProtocol);
  if (!adopted) {
    lws_context_destroy(context);
    return fail("the web line can't serve its sockets");
  }
  ready("");
  std::chrono::steady_clock::time_point drainEnd{};
  for (;;) {
    if (lws_service(context, 250) < 0) break;
    if (!server.draining) continue;
    const auto now = std::chrono::steady_clock::now();
    if (drainEnd == std::chrono::steady_clock::time_point{}) {
      drainEnd = now + std::chrono::seconds(kDrainSeconds);
    }
    if (server.relays == 0 || now >= drainEnd) break;
  }
  lws_context_destroy(context);
  return {};
}

}  // namespace bbshost
