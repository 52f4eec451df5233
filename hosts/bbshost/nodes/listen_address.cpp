/*
 * Parses the values of the listen options, resolves them to socket addresses and opens a listening
 * socket on each. ParseListenSpec checks only the form of a value; names are looked up later, when
 * OpenListenSockets calls Resolve for each spec. Opening is all or nothing: an error closes the
 * sockets made so far, except that a missing IPv6 loopback is passed over. The caller owns the
 * descriptors it gets back. The text functions at the end give the names that messages and logs
 * show for addresses and sockets.
 */
#include "hosts/bbshost/nodes/listen_address.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace bbshost {

namespace {

constexpr int kBacklog = 64;

// A port: one to five digits, at most 65535.
std::optional<std::uint16_t> ParsePort(std::string_view text) {
  // A leading zero is refused, so "0" is a port but "023" is not. Five digits give at most 99999,
  // so the sum below can't overflow.
  if (text.empty() || text.size() > 5 || (text.size() > 1 && text[0] == '0') || text.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  unsigned long value = 0;
  for (const char digit : text) value = value * 10 + static_cast<unsigned long>(digit - '0');
  if (value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// One address to bind, with room for either family; its port is filled in just before the bind.
struct Candidate {
  sockaddr_storage address{};
  socklen_t length = 0;
  bool optional = false;  // left out when the system can't have it (no IPv6)
};

// Only AF_INET and AF_INET6 get here, as Resolve skips other families. Ports are kept in network
// byte order, hence htons.
void SetPort(Candidate& candidate, std::uint16_t port) {
  if (candidate.address.ss_family == AF_INET) {
    reinterpret_cast<sockaddr_in*>(&candidate.address)->sin_port = htons(port);
  } else {
    reinterpret_cast<sockaddr_in6*>(&candidate.address)->sin6_port = htons(port);
  }
}

std::uint16_t PortOf(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) {
    return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
  }
  return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
}

// The addresses a spec names, or an error text.
std::vector<Candidate> Resolve(const ListenSpec& spec, std::string* error) {
  std::vector<Candidate> out;
  struct Wanted {
    const char* host;
    bool optional;
  };
  std::vector<Wanted> wanted;
  if (spec.host.empty()) {
    wanted = {{"127.0.0.1", false}, {"::1", true}};
  } else {
    // The pointer is into spec.host, which outlives the loop below.
    wanted = {{spec.host.c_str(), false}};
  }
  for (const Wanted& want : wanted) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type, getaddrinfo may list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    // Loopback and bracketed addresses are literals, so a name server is not asked for them.
    hints.ai_flags = spec.host.empty() || spec.bracketed ? AI_NUMERICHOST : 0;
    addrinfo* found = nullptr;
    const int status = ::getaddrinfo(want.host, nullptr, &hints, &found);
    if (status != 0) {
      if (want.optional) continue;
      *error = "can't find the address " + std::string(want.host) + " - " + ::gai_strerror(status);
      return {};
    }
    for (const addrinfo* at = found; at != nullptr; at = at->ai_next) {
      if ((at->ai_family != AF_INET && at->ai_family != AF_INET6) ||
          at->ai_addrlen > sizeof(sockaddr_storage)) {
        continue;
      }
      if (spec.bracketed && at->ai_family != AF_INET6) continue;
      Candidate candidate;
      std::memcpy(&candidate.address, at->ai_addr, at->ai_addrlen);
      candidate.length = at->ai_addrlen;
      candidate.optional = want.optional;
      // A host name can yield one address twice, and the second bind to it would fail as already
      // in use, taking the whole start with it.
      bool seen = false;
      for (const Candidate& other : out) {
        seen = seen || (other.length == candidate.length &&
                        std::memcmp(&other.address, &candidate.address, candidate.length) == 0);
      }
      if (!seen) out.push_back(candidate);
    }
    ::freeaddrinfo(found);
  }
  if (out.empty()) *error = "no IPv4 or IPv6 address for " + spec.host;
  return out;
}

}  // namespace

const LineKindInfo& InfoOf(LineKind kind) {
  for (const LineKindInfo& info : kLineKinds) {
    if (info.kind == kind) return info;
  }
  // A kind without a row gets the first one, telnet, so the reference is good in any case.
  return kLineKinds[0];
}

const LineKindInfo* KindByOption(std::string_view option) {
  for (const LineKindInfo& info : kLineKinds) {
    if (option == info.option) return &info;
  }
  return nullptr;
}

const LineKindInfo* KindBySocketName(std::string_view name) {
  for (const LineKindInfo& info : kLineKinds) {
    if (name == info.socketName) return &info;
  }
  return nullptr;
}

std::optional<ListenSpec> ParseListenSpec(LineKind kind, std::string_view text) {
  ListenSpec out;
  out.kind = kind;
  // Without a colon the whole text is the port, and the empty host stands for loopback.
  std::string_view port = text;
  if (!text.empty() && text.front() == '[') {
    const auto close = text.find(']');
    // In "[::1]:23" the bracket closes at 4, so the host is the three characters from 1 and the
    // port starts at 6. A close below 2 is the empty "[]".
    if (close == std::string_view::npos || close < 2 || close + 1 >= text.size() ||
        text[close + 1] != ':') {
      return std::nullopt;
    }
    out.host = std::string(text.substr(1, close - 1));
    out.bracketed = true;
    port = text.substr(close + 2);
  } else if (const auto colon = text.rfind(':'); colon != std::string_view::npos) {
    // Splitting at the last colon makes "::1:23" the host "::1", whose own colons get it refused
    // below; ":23" is refused for its empty host.
    out.host = std::string(text.substr(0, colon));
    // An IPv6 address without brackets can't be told from its port.
    if (out.host.empty() || out.host.find(':') != std::string::npos) return std::nullopt;
    // Digits and dots are an IPv4 address, and only a whole one (no "1.2.3" shorthand).
    in_addr parsed{};
    if (out.host.find_first_not_of("0123456789.") == std::string::npos &&
        ::inet_pton(AF_INET, out.host.c_str(), &parsed) != 1) {
      return std::nullopt;
    }
    port = text.substr(colon + 1);
  }
  const auto number = ParsePort(port);
  if (!number) return std::nullopt;
  out.port = *number;
  return out;
}

ListenSockets OpenListenSockets(const std::vector<ListenSpec>& specs) {
  ListenSockets out;
  // Each error return after a socket has been opened must go through here, or the earlier
  // descriptors would leak.
  auto fail = [&](std::string text) {
    for (const ListenSocket& socket : out.sockets) ::close(socket.fd);
    out.sockets.clear();
    out.error = std::move(text);
    return out;
  };
  for (const ListenSpec& spec : specs) {
    std::string error;
    std::vector<Candidate> candidates = Resolve(spec, &error);
    if (candidates.empty()) return fail(error);
    // Shared by all addresses of this spec: once a port of 0 has been replaced by the one the
    // system picked, the later addresses use that number too.
    std::uint16_t port = spec.port;
    for (Candidate& candidate : candidates) {
      SetPort(candidate, port);
      const std::string name =
          AddressText(reinterpret_cast<const sockaddr*>(&candidate.address), candidate.length);
      const int family = candidate.address.ss_family;
      const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd < 0) {
        if (candidate.optional && errno == EAFNOSUPPORT) continue;
        return fail("can't make a socket for " + name + " - " + std::strerror(errno));
      }
      // SO_REUSEADDR lets a restarted listener bind while connections of the last run are still in
      // TIME_WAIT.
      const int on = 1;
      ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
      if (family == AF_INET6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
      if (::bind(fd, reinterpret_cast<const sockaddr*>(&candidate.address), candidate.length) != 0 ||
          ::listen(fd, kBacklog) != 0) {
        // Kept because close may change errno before it is tested and reported.
        const int cause = errno;
        ::close(fd);
        // A system may know IPv6 and yet have no ::1 configured; the socket is then made, but the
        // bind gives EADDRNOTAVAIL.
        if (candidate.optional && (cause == EADDRNOTAVAIL || cause == EAFNOSUPPORT)) continue;
        return fail("can't listen on " + name + " - " + std::strerror(cause));
      }
      if (port == 0) {
        sockaddr_storage bound{};
        socklen_t length = sizeof bound;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) == 0) {
          port = PortOf(bound);
        }
      }
      // The name is read back from the bound socket, so it shows the real port where 0 was asked
      // for.
      out.sockets.push_back({spec.kind, fd, LocalAddressText(fd)});
    }
  }
  return out;
}

// Gives "?" for another family or for a length too short for its structure, so no bytes beyond the
// address are read.
std::string AddressText(const sockaddr* address, socklen_t length) {
  char text[INET6_ADDRSTRLEN + IF_NAMESIZE + 2] = "?";
  if (address->sa_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(address);
    ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(in->sin_port));
  }
  if (address->sa_family == AF_INET6 && length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
    const std::string port = std::to_string(ntohs(in6->sin6_port));
    if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr)) {
      in_addr v4{};
      // The IPv4 address is the last 4 of the 16 bytes, already in network order.
      std::memcpy(&v4, in6->sin6_addr.s6_addr + 12, sizeof v4);
      ::inet_ntop(AF_INET, &v4, text, sizeof text);
      return std::string(text) + ":" + port;
    }
    ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
    std::string out = std::string("[") + text;
    char scope[IF_NAMESIZE] = {};
    // A link-local address means little without its interface, as in "[fe80::1%eth0]:23"; the
    // index stands in when the interface has no name any more.
    if (in6->sin6_scope_id != 0) {
      out += "%";
      out += ::if_indextoname(in6->sin6_scope_id, scope) != nullptr
                 ? std::string(scope)
                 : std::to_string(in6->sin6_scope_id);
    }
    return out + "]:" + port;
  }
  return "?";
}

std::string LocalAddressText(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return "?";
  return AddressText(reinterpret_cast<const sockaddr*>(&address), length);
}

std::string DescribeSockets(const std::vector<ListenSocket>& sockets) {
  std::string out;
  for (const ListenSocket& socket : sockets) {
    if (!out.empty()) out += ", ";
    out += socket.name;
    if (socket.kind != LineKind::Telnet) out += std::string(" (") + InfoOf(socket.kind).socketName + ")";
  }
  return out;
}

}  // namespace bbshost
