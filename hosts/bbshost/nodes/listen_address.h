// The listener's addresses: the kinds of line it takes callers on, the listen options that name
// their addresses, and the listening sockets made from them.
//
// Every kind of line has a command-line option and the name its sockets carry when the service
// manager hands them over (socket_activation.h): telnet, SSH and web. A new kind adds a row to
// kLineKinds and a transport for its nodes. Web: the terminal page, /status.json and the
// WebSocket line on one port (web_gateway.h).
//
// An option's value is one of
//   PORT              loopback on both stacks: 127.0.0.1 and ::1 (::1 left out where the
//                     system has no IPv6)
//   ADDR:PORT         an IPv4 address, or a host name: every address it resolves to
//   [ADDR]:PORT       an IPv6 address
// PORT is 0 to 65535; 0 picks a free port, the same one for every address of the option. An
// option may be given several times.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bbshost {

enum class LineKind { Telnet, Ssh, Web };

struct LineKindInfo {
  LineKind kind;
  const char* option;      // the command-line option, "--listen"
  const char* socketName;  // the name of a handed-over socket of this kind, "telnet"
};

inline constexpr LineKindInfo kLineKinds[] = {
    {LineKind::Telnet, "--listen", "telnet"},
    {LineKind::Ssh, "--listen-ssh", "ssh"},
    {LineKind::Web, "--listen-web", "web"},
};

[[nodiscard]] const LineKindInfo& InfoOf(LineKind kind);
[[nodiscard]] const LineKindInfo* KindByOption(std::string_view option);
[[nodiscard]] const LineKindInfo* KindBySocketName(std::string_view name);

struct ListenSpec {
  LineKind kind = LineKind::Telnet;
  std::string host;  // empty: loopback on both stacks
  std::uint16_t port = 0;
  bool bracketed = false;  // "[ADDR]": an IPv6 address, never a name
};

// One option's value; nothing when it is none of the forms above.
[[nodiscard]] std::optional<ListenSpec> ParseListenSpec(LineKind kind, std::string_view text);

struct ListenSocket {
  LineKind kind = LineKind::Telnet;
  int fd = -1;
  std::string name;  // its address as callers reach it, "127.0.0.1:23", "[::1]:23"
};

struct ListenSockets {
  std::vector<ListenSocket> sockets;
  std::string error;  // set (and no sockets left open) when one of them can't be made
};

// Binds and listens on every address of every spec, IPv6 sockets for IPv6 only (so that the two
// stacks never claim one port twice).
[[nodiscard]] ListenSockets OpenListenSockets(const std::vector<ListenSpec>& specs);

// An address in its usual form: "192.0.2.7:1023", "[2001:db8::1]:1023"; an IPv4 address that
// reached an IPv6 socket ("::ffff:192.0.2.7") is shown as IPv4.
[[nodiscard]] std::string AddressText(const sockaddr* address, socklen_t length);
// The local address of a socket in that form ("?" when it has none).
[[nodiscard]] std::string LocalAddressText(int fd);

// The sockets' names for a log line: "127.0.0.1:2323, [::1]:2323"; a kind other than telnet
// follows its name in parentheses.
[[nodiscard]] std::string DescribeSockets(const std::vector<ListenSocket>& sockets);

}  // namespace bbshost
