/*
 * Runs the web server in a forked process and carries messages between it and the listener over a
 * socket pair. Start forks, and the child stays in RunGateway, whose hooks send callers with their
 * descriptors and take in node lists. In the listener, Read turns those messages into callers and
 * Publish sends the node list the other way. control_ ties the two lives together: closing it is
 * the sign for the process to end, and Finish then waits for it.
 */
#include "hosts/bbshost/nodes/web_gateway.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

#include "hosts/bbshost/nodes/web_status.h"

namespace bbshost {

namespace {

// A nodes list of the largest board fits, with room to spare.
constexpr std::size_t kMessageMax = 128 * 1024;
constexpr int kStartWaitMs = 10000;

// Sends text as one message, with passFd attached when it is not negative. The kernel gives the
// receiver a descriptor of its own, so the sender still has to close passFd. True means that the
// whole text went out.
bool SendMessage(int fd, std::string_view text, int passFd = -1) {
  iovec part{const_cast<char*>(text.data()), text.size()};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  // Aligned as cmsghdr because the header is written straight into this buffer.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  if (passFd >= 0) {
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &passFd, sizeof(int));
  }
  for (;;) {
    const ssize_t sent = ::sendmsg(fd, &message, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    return sent == static_cast<ssize_t>(text.size());
  }
}

// One message; `passed` gets a descriptor that came with it (-1 for none). Nothing at the end
// of the other side (or a failure); an empty text for a message that would not wait.
std::optional<std::string> ReceiveMessage(int fd, int* passed, bool wait) {
  *passed = -1;
  std::string text(kMessageMax, '\0');
  iovec part{text.data(), text.size()};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  for (;;) {
    // MSG_CMSG_CLOEXEC marks received descriptors as they arrive, so that none slips into a
    // program started by exec.
    const ssize_t got = ::recvmsg(fd, &message, MSG_CMSG_CLOEXEC | (wait ? 0 : MSG_DONTWAIT));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return std::string();
    if (got <= 0) return std::nullopt;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
         header = CMSG_NXTHDR(&message, header)) {
      if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS) {
        // One descriptor is expected; any further one is closed.
        const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        // Each descriptor that arrives is already open in this process, so one that is neither
        // kept nor closed would stay open until the process ends.
        for (std::size_t i = 0; i < count; ++i) {
          int fdIn = -1;
          std::memcpy(&fdIn, CMSG_DATA(header) + i * sizeof(int), sizeof(int));
          if (*passed < 0) {
            *passed = fdIn;
          } else {
            ::close(fdIn);
          }
        }
      }
    }
    text.resize(static_cast<std::size_t>(got));
    return text;
  }
}

// The web line's process: never returns.
[[noreturn]] void RunGateway(const BoardSettings& settings, const WebServerOptions& options,
                             const std::vector<int>& listenFds, int control) {
  // The listener decides when the board stops; this process ends after it, with its calls.
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) std::signal(signal, SIG_IGN);
  // Signal settings survive a fork, so a SIGCHLD setting of the listener's would otherwise stay in
  // force here.
  std::signal(SIGCHLD, SIG_DFL);
  // Standard input becomes /dev/null, so this process can't take keys meant for the listener's
  // terminal.
  const int null = ::open("/dev/null", O_RDWR);
  if (null >= 0) {
    ::dup2(null, STDIN_FILENO);
    ::close(null);
  }
  dos::FileSystem fs;
  // An empty JSON list, so that the status page has valid data before the first "N" message.
  std::string nodes = "[]";
  WebServerHooks hooks;
  // Tells the listener of a caller: one letter, the address bytes, and lineFd attached. If the
  // address can't be had, the letter goes alone. lineFd is closed here whether or not the message
  // went out, since the listener holds its own copy.
  hooks.caller = [&](int lineFd, int connectionFd, bool handed) {
    sockaddr_storage from{};
    socklen_t length = sizeof from;
    if (::getpeername(connectionFd, reinterpret_cast<sockaddr*>(&from), &length) != 0) length = 0;
    std::string message = handed ? "W" : "C";
    message.append(reinterpret_cast<const char*>(&from), std::min<std::size_t>(length, sizeof from));
    const bool sent = SendMessage(control, message, lineFd);
    ::close(lineFd);
    return sent;
  };
  hooks.status = [&] { return StatusJson(settings, nodes, LastCallersJson(fs, settings)); };
  // False means that the listener's end has closed. A message that was not there after all comes
  // back as an empty text and counts as true.
  hooks.control = [&] {
    int passed = -1;
    const auto message = ReceiveMessage(control, &passed, false);
    if (passed >= 0) ::close(passed);
    if (!message) return false;
    if (message->rfind("N ", 0) == 0) nodes = message->substr(2);
    return true;
  };
  const WebServerError error = RunWebServer(options, listenFds, control, hooks, [&](const std::string& why) {
    std::string message = why.empty() ? "R" : "F ";
    message += why;
    (void)SendMessage(control, message);
  });
  ::_exit(error.empty() ? 0 : 1);
}

}  // namespace

WebGateway::~WebGateway() {
  if (control_ >= 0) ::close(control_);
}

// Returns true once the process has sent "R". On "F", on silence for kStartWaitMs or on the
// process's early end, it cleans up through Finish and gives the reason in error.
bool WebGateway::Start(const BoardSettings& settings, const WebServerOptions& options,
                       const std::vector<ListenSocket>& sockets, std::string* error) {
  int pair[2];
  // SOCK_SEQPACKET keeps message borders, so each receive gets one whole message and no length has
  // to be sent with it.
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
    *error = std::string("can't start the web line - ") + std::strerror(errno);
    return false;
  }
  std::vector<int> fds;
  for (const ListenSocket& socket : sockets) fds.push_back(socket.fd);
  // Text still in the stdio buffers would be copied into the child by the fork and could be
  // written twice.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pair[0]);
    // Does not return, so the code below runs in the listener alone.
    RunGateway(settings, options, fds, pair[1]);
  }
  ::close(pair[1]);
  for (const int fd : fds) ::close(fd);
  if (pid < 0) {
    ::close(pair[0]);
    *error = std::string("can't start the web line - ") + std::strerror(errno);
    return false;
  }
  pid_ = pid;
  control_ = pair[0];
  pollfd poller{control_, POLLIN, 0};
  int passed = -1;
  std::optional<std::string> first;
  if (::poll(&poller, 1, kStartWaitMs) == 1) first = ReceiveMessage(control_, &passed, true);
  if (passed >= 0) ::close(passed);
  // From here on the listener's end does not block, so a busy web process can't hold up Publish.
  if (first && *first == "R") {
    ::fcntl(control_, F_SETFL, ::fcntl(control_, F_GETFL) | O_NONBLOCK);
    return true;
  }
  *error = first && first->rfind("F ", 0) == 0 ? first->substr(2) : "the web line did not start";
  Finish();
  return false;
}

// The caller returned owns its descriptor: whoever takes it must close it or pass it on.
std::optional<WebGateway::Caller> WebGateway::Read() {
  if (control_ < 0) return std::nullopt;
  int passed = -1;
  const auto message = ReceiveMessage(control_, &passed, false);
  // The process has gone. With control_ at -1, fd() gives nothing more to poll, and Publish does
  // nothing.
  if (!message) {
    if (passed >= 0) ::close(passed);
    ::close(control_);
    control_ = -1;
    return std::nullopt;
  }
  // A caller needs a known letter, an address that fits sockaddr_storage and a descriptor. Without
  // the size check the memcpy below could write past caller.from. A length of 0 is let through and
  // leaves the address zeroed.
  if (message->empty() || ((*message)[0] != 'C' && (*message)[0] != 'W') ||
      message->size() - 1 > sizeof(sockaddr_storage) || passed < 0) {
    if (passed >= 0) ::close(passed);
    return std::nullopt;
  }
  Caller caller;
  caller.fd = passed;
  caller.webSocket = (*message)[0] == 'W';
  caller.length = static_cast<socklen_t>(message->size() - 1);
  std::memcpy(&caller.from, message->data() + 1, caller.length);
  return caller;
}

void WebGateway::Publish(const std::string& nodesJson) {
  if (control_ < 0 || nodesJson == published_) return;
  // A full socket (the process busy for a moment) keeps the old list until the next change.
  std::string message = "N ";
  message += nodesJson;
  // published_ changes only after a whole send, so a list that did not go out differs from it and
  // is tried at the next call.
  if (SendMessage(control_, message)) published_ = nodesJson;
}

// Closes the control socket first, as the process would otherwise have no sign to end and the wait
// would run to the deadline. A second call finds pid_ at 0 and returns at once.
void WebGateway::Finish() {
  if (control_ >= 0) {
    ::close(control_);
    control_ = -1;
  }
  if (pid_ <= 0) return;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kDrainSeconds + 5);
  for (;;) {
    const pid_t done = ::waitpid(pid_, nullptr, WNOHANG);
    // ECHILD means that there is no such child left to wait for, which counts as ended.
    if (done == pid_ || (done < 0 && errno == ECHILD)) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      (void)::waitpid(pid_, nullptr, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  pid_ = 0;
}

}  // namespace bbshost
