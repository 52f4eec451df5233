#include "hosts/bbshost/nodes/listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "common/caller_log_lock.h"
#include "hosts/bbshost/board/activity_log.h"
#include "hosts/bbshost/board/board_text.h"
#include "hosts/bbshost/board/node_number.h"
#include "hosts/bbshost/line/ssh_server.h"
#include "hosts/bbshost/nodes/claims.h"
#include "hosts/bbshost/nodes/listener_parts.h"
#include "hosts/bbshost/nodes/socket_activation.h"
#include "hosts/bbshost/nodes/web_status.h"

namespace bbshost {

// Signals reach the loop through a pipe; the node processes get their own handler after fork.
int signalPipe[2] = {-1, -1};

namespace {

extern "C" void OnListenerSignal(int signal) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signal);
  ssize_t ignored = ::write(signalPipe[1], &byte, 1);
  (void)ignored;
  errno = saved;
}

// The terminal gets its mode back however the listener ends; a node (a forked copy) leaves it.
extern "C" void RestoreTty() {
  if (RawMode::RestoreNow()) {
    static const char reset[] = "\x1b[0m\x1b[2J\x1b[H";
    ssize_t ignored = ::write(STDOUT_FILENO, reset, sizeof reset - 1);
    (void)ignored;
  }
}

}  // namespace

namespace {

// A caller's address alone, as the login defence and the log know it: IPv4, or IPv6 without
// brackets; an IPv4 caller on an IPv6 socket as plain IPv4.
std::string AddressOnly(const sockaddr_storage& from) {
  char text[INET6_ADDRSTRLEN] = "?";
  if (from.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(from);
    ::inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
  } else if (from.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(from);
    if (IN6_IS_ADDR_V4MAPPED(&in6.sin6_addr)) {
      ::inet_ntop(AF_INET, &in6.sin6_addr.s6_addr[12], text, sizeof text);
    } else {
      ::inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
    }
  }
  return text;
}

}  // namespace

void Listener::Log(unsigned node, const std::string& text, const std::string& address,
                   LogLevel level) {
  const std::string line = WithAddress(address, text);
  if (!console_) StderrLine(level, "bbshost: node %u: %s", node, line.c_str());
  (void)AppendLogLine(fs_, settings_.systemPath + "ACTIVITY.LOG", std::time(nullptr), node, 0,
                      line);
}

void Listener::Accept(int listenFd) {
  sockaddr_storage from{};
  socklen_t length = sizeof from;
  const int caller =
      ::accept4(listenFd, reinterpret_cast<sockaddr*>(&from), &length, SOCK_CLOEXEC);
  if (caller < 0) return;
  // A key's echo is a few bytes: sent at once, not held back for the last packet's ACK.
  const int on = 1;
  ::setsockopt(caller, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  peer_ = AddressText(reinterpret_cast<const sockaddr*>(&from), length);
  address_ = AddressOnly(from);
  for (const ListenSocket& socket : sockets_) {
    if (socket.fd == listenFd) kind_ = socket.kind;
  }
  TakeCaller(caller);
}

void Listener::WebCaller() {
  const auto caller = web_.Read();
  if (!caller) return;
  peer_ = AddressText(reinterpret_cast<const sockaddr*>(&caller->from), caller->length);
  address_ = AddressOnly(caller->from);
  // The web line carries the telnet byte stream: its node runs the telnet line, in WebSocket
  // frames of its own on a caller's socket, or as it is on a stream the web process relays.
  kind_ = caller->webSocket ? LineKind::Web : LineKind::Telnet;
  TakeCaller(caller->fd);
}

void Listener::TakeCaller(int caller) {
  // A node that has just ended may not have been reaped yet (its caller's line closes before
  // the kernel reports the end).
  Reap();
  if (stopping_) {
    TurnAway(caller, peer_, address_);
    return;
  }
  if (defence_.BannedUntil(address_)) {
    Refuse(caller, peer_, address_, kBannedText, "address banned after failed logins");
    return;
  }
  if (settings_.defence.nodesPerAddress > 0 &&
      CallsFrom(address_) >= settings_.defence.nodesPerAddress) {
    Refuse(caller, peer_, address_, kPerAddressText,
           "already " + std::to_string(CallsFrom(address_)) + " calls from the address");
    return;
  }
  const std::size_t free = waiting_.empty() ? FreeNode() : 0;
  if (free != 0) {
    Log(static_cast<unsigned>(free), "Connection from " + peer_, address_);
    StartNode(free, caller);
  } else if (waiting_.size() + 1 < nodes_.size()) {
    waiting_.push_back({caller, kind_, peer_, address_, std::chrono::steady_clock::now()});
  } else {
    TurnAway(caller, peer_, address_);
  }
}

int Listener::Run() {
  console_ = ::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1;
  const RawMode raw(console_ ? STDIN_FILENO : -1);
  if (!raw.on()) console_ = false;
  {
    // Caller-log records left waiting (in the pending file, or in a node's reserve file) by an
    // earlier run go into the log now, not at the next call's end.
    const std::string logPath = common::CallerLogPath(settings_.systemPath);
    std::vector<std::string> reserves;
    for (unsigned node = 1; node <= settings_.nodes; ++node) {
      reserves.push_back(common::CallerLogReservePath(logPath, node));
    }
    const std::int64_t carried = common::DrainCallerLogPending(fs_, logPath, reserves);
    if (carried > 0) {
      StderrLine(LogLevel::Info, "bbshost: %lld waiting caller-log records put into %s",
                   static_cast<long long>(carried), logPath.c_str());
    }
  }
  StderrLine(LogLevel::Info, "bbshost: listening on %s, nodes 1-%u", where_.c_str(),
               static_cast<unsigned>(settings_.nodes));
  NotifyReady("callers on " + where_);
  DrawList();
  while (!stopping_) {
    web_.Publish(NodesJson(relay_.List()));
    std::vector<pollfd> fds;
    std::vector<std::pair<std::size_t, bool>> owners;  // node, true for its console
    fds.push_back({signalPipe[0], POLLIN, 0});
    fds.push_back({console_ ? STDIN_FILENO : -1, POLLIN, 0});
    for (const ListenSocket& socket : sockets_) fds.push_back({socket.fd, POLLIN, 0});
    fds.push_back({web_.fd(), POLLIN, 0});
    const std::size_t firstNode = fds.size();
    for (std::size_t n = 1; n < nodes_.size(); ++n) {
      if (nodes_[n].console >= 0) {
        fds.push_back({nodes_[n].console, POLLIN, 0});
        owners.emplace_back(n, true);
      }
      if (nodes_[n].status >= 0) {
        const short out = relay_.Outbox(n).empty() ? 0 : POLLOUT;
        fds.push_back({nodes_[n].status, static_cast<short>(POLLIN | out), 0});
        owners.emplace_back(n, false);
      }
    }
    if (::poll(fds.data(), fds.size(), waiting_.empty() ? -1 : kWaitingTickMs) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if ((fds[0].revents & POLLIN) != 0) {
      unsigned char signals[64];
      const ssize_t n = ::read(signalPipe[0], signals, sizeof signals);
      for (ssize_t i = 0; i < n; ++i) {
        if (signals[i] == SIGCHLD) {
          Reap();
        } else if (signals[i] == SIGHUP) {
          Reload();
        } else {
          stopping_ = true;
        }
      }
    }
    if (console_ && fds[1].revents != 0) ConsoleKeys();
    for (std::size_t i = 2; i + 1 < firstNode; ++i) {
      if ((fds[i].revents & POLLIN) != 0) Accept(fds[i].fd);
    }
    if (fds[firstNode - 1].fd >= 0 && fds[firstNode - 1].revents != 0) WebCaller();
    for (std::size_t i = firstNode; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      const auto [node, isConsole] = owners[i - firstNode];
      if (isConsole && nodes_[node].console == fds[i].fd) NodeOutput(node);
      if (!isConsole && nodes_[node].status == fds[i].fd) {
        if ((fds[i].revents & ~POLLOUT) != 0) NodeStatus(node);
        FlushRelay();
      }
    }
    Reap();
    ServeWaiting();
  }
  NotifyStopping();
  ServeWaiting();  // stopping: whoever still waits is turned away
  for (const ListenSocket& socket : sockets_) ::close(socket.fd);
  if (!console_) StderrLine(LogLevel::Info, "bbshost: stopping: ending the calls");
  Stop();
  web_.Finish();
  RestoreTty();
  StderrLine(LogLevel::Info, "bbshost: stopped");
  return 0;
}

int RunListener(const BoardSettings& settings, const std::string& moduleDir, const MenuSet& menus,
                const std::vector<ListenSpec>& addresses, std::vector<ListenSocket> handedOver,
                const std::string& boardDir, const ConsoleLook& look,
                const WebServerOptions& web) {
  auto closeHandedOver = [&] {
    for (const ListenSocket& socket : handedOver) ::close(socket.fd);
  };
  // One listener a board, before the addresses are taken, so that a second one on the same port
  // is told who has the board rather than that the port is in use.
  dos::FileSystem claimFs;
  ListenerClaim claim;
  {
    std::string holder;
    switch (claim.Claim(claimFs, settings.systemPath, "process " + std::to_string(::getpid()), &holder)) {
      case ClaimOutcome::Claimed: break;
      case ClaimOutcome::Taken:
        StderrLine(LogLevel::Error, "bbshost: the board is served by another listener already: %s",
                     holder.c_str());
        closeHandedOver();
        return 1;
      case ClaimOutcome::Failed:
        StderrLine(LogLevel::Error, "bbshost: can't claim the board for the listener - %s",
                     holder.c_str());
        closeHandedOver();
        return 1;
    }
  }
  ListenSockets opened = OpenListenSockets(addresses);
  if (!opened.error.empty()) {
    StderrLine(LogLevel::Error, "bbshost: %s", opened.error.c_str());
    closeHandedOver();
    return 1;
  }
  std::vector<ListenSocket> sockets = std::move(handedOver);
  sockets.insert(sockets.end(), opened.sockets.begin(), opened.sockets.end());
  // The web line's sockets go to a process of its own (web_gateway.h), before anything else is
  // set up that it must not hold.
  const std::string where = DescribeSockets(sockets);
  std::vector<ListenSocket> webSockets;
  std::erase_if(sockets, [&](const ListenSocket& socket) {
    if (socket.kind != LineKind::Web) return false;
    webSockets.push_back(socket);
    return true;
  });
  WebGateway gateway;
  if (!webSockets.empty()) {
    std::string error;
    if (!gateway.Start(settings, web, webSockets, &error)) {
      StderrLine(LogLevel::Error, "bbshost: %s", error.c_str());
      for (const ListenSocket& socket : sockets) ::close(socket.fd);
      return 1;
    }
  }
  for (const ListenSocket& socket : sockets) {
    // Accepting never blocks the loop: a caller who hung up before the accept is just gone.
    ::fcntl(socket.fd, F_SETFL, ::fcntl(socket.fd, F_GETFL) | O_NONBLOCK);
  }
  claim.Announce("process " + std::to_string(::getpid()) + " on " + where);
  // SSH callers need the board's host key: made at the first start, the same ever after.
  std::unique_ptr<SshServer> ssh;
  for (const ListenSocket& socket : sockets) {
    if (socket.kind != LineKind::Ssh || ssh != nullptr) continue;
    std::string error;
    ssh = SshServer::Open(boardDir + "/" + kSshHostKeyFile, &error);
    if (ssh == nullptr) {
      StderrLine(LogLevel::Error, "bbshost: %s", error.c_str());
      for (const ListenSocket& other : sockets) ::close(other.fd);
      return 1;
    }
    const std::string line = std::string(ssh->made() ? "SSH host key made: " : "SSH host key: ") +
                             ssh->fingerprint() + " (ED25519, " + kSshHostKeyFile + ")";
    StderrLine(LogLevel::Info, "bbshost: %s", line.c_str());
    (void)AppendLogLine(claimFs, settings.systemPath + "ACTIVITY.LOG", std::time(nullptr), 0, 0,
                        line);
  }

  if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    for (const ListenSocket& socket : sockets) ::close(socket.fd);
    return 1;
  }
  struct sigaction action {};
  action.sa_handler = OnListenerSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGCHLD, SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  std::atexit(RestoreTty);

  Listener listener(settings, moduleDir, menus, std::move(sockets), boardDir, look, ssh.get(),
                    gateway, where);
  return listener.Run();
}

}  // namespace bbshost
