#include "hosts/bbshost/nodes/listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <string>
#include <vector>

#include "hosts/bbshost/board/boardfiles.h"
#include "hosts/bbshost/nodes/claims.h"
#include "hosts/bbshost/nodes/console_message.h"
#include "hosts/bbshost/nodes/node.h"
#include "hosts/bbshost/nodes/node_relay.h"
#include "hosts/bbshost/nodes/node_screen.h"
#include "hosts/bbshost/nodes/board_check.h"
#include "hosts/bbshost/nodes/socket_activation.h"
#include "hosts/bbshost/nodes/web_gateway.h"
#include "hosts/bbshost/nodes/web_status.h"

namespace bbshost {

namespace {

constexpr std::size_t kStatusLineMax = 256;
constexpr auto kStopWait = std::chrono::seconds(10);
// A caller who finds every node busy waits this long for one to end before being turned away,
// and while a node is ending its call (its caller has gone: one who calls straight back, say)
// up to kStopWait.
constexpr auto kBusyGrace = std::chrono::seconds(2);
constexpr int kWaitingTickMs = 100;
constexpr char kBusyText[] = "All lines are busy, please call again later.\r\n";
constexpr unsigned char kBackToList = 0x1D;  // Ctrl-]

// Signals reach the loop through a pipe; the node processes get their own handler after fork.
int signalPipe[2] = {-1, -1};
volatile std::sig_atomic_t nodeStop = 0;

extern "C" void OnListenerSignal(int signal) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signal);
  ssize_t ignored = ::write(signalPipe[1], &byte, 1);
  (void)ignored;
  errno = saved;
}

extern "C" void OnNodeStop(int) { nodeStop = 1; }

// The terminal gets its mode back however the listener ends; a node (a forked copy) leaves it.
extern "C" void RestoreTty() {
  if (RawMode::RestoreNow()) {
    static const char reset[] = "\x1b[0m\x1b[2J\x1b[H";
    ssize_t ignored = ::write(STDOUT_FILENO, reset, sizeof reset - 1);
    (void)ignored;
  }
}

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

struct NodeSlot {
  pid_t pid = 0;
  int console = -1;  // the node's local side
  int status = -1;   // its status lines
  std::string peer;
  std::time_t since = 0;
  std::string user;    // UTF-8
  std::string doing;   // UTF-8
  NodeScreen screen;  // the local screen as it stands
  std::string statusBuffer;
  bool ending = false;  // the call is over: the node saves it and ends
  [[nodiscard]] bool busy() const { return pid != 0; }
};

// A caller accepted while every node was busy, waiting for one to end.
struct WaitingCaller {
  int fd = -1;
  std::string peer;
  std::chrono::steady_clock::time_point since;
};

class Listener {
 public:
  Listener(const BoardSettings& settings, const std::string& moduleDir, const MenuSet& menus,
           std::vector<ListenSocket> sockets, std::string boardDir, const ConsoleLook& look,
           WebGateway& web, std::string where)
      : settings_(settings),
        moduleDir_(moduleDir),
        menus_(menus),
        sockets_(std::move(sockets)),
        where_(std::move(where)),
        boardDir_(std::move(boardDir)),
        nodes_(settings.nodes + 1u),
        look_(look),
        relay_(settings.nodes),
        message_(settings.nodes, look.rawCp437),
        web_(web) {}

  int Run();

 private:
  void Accept(int listenFd);
  // A caller on a connected descriptor from `peer_`: a node, a place in the queue or the busy line.
  void TakeCaller(int caller);
  // A WebSocket caller that the web line's process passes on.
  void WebCaller();
  // SIGHUP: BOARD.INI and MENUS.INI read again for the calls that start after it.
  void Reload();
  [[nodiscard]] std::size_t FreeNode() const;
  void TurnAway(int caller, const std::string& peer);
  // Gives the waiting callers the nodes that ended, and turns away those who waited too long.
  void ServeWaiting();
  void StartNode(std::size_t number, int caller);
  void Reap();
  void EndSlot(std::size_t number);
  void NodeOutput(std::size_t number);
  void NodeStatus(std::size_t number);
  void ConsoleKeys();
  // A key at the node list: a node's number, Enter after it, Backspace, Esc, Q.
  void ListKey(unsigned char key);
  void Stop();
  void Log(unsigned node, const std::string& text);
  void Show(std::size_t view);
  void DrawList();
  // Sends the nodes what the relay has for them, as much as each socket takes now.
  void FlushRelay();
  // The console's bytes while the sysop types a message.
  void MessageKeys(std::string_view bytes);

  BoardSettings settings_;
  const std::string& moduleDir_;
  MenuSet menus_;
  std::vector<ListenSocket> sockets_;
  std::string where_;
  std::string boardDir_;
  std::vector<NodeSlot> nodes_;  // index = node number; 0 unused
  dos::FileSystem fs_;
  bool console_ = false;
  std::size_t view_ = 0;  // 0: the node list
  std::string typed_;     // the node number being typed at the list
  bool stopping_ = false;
  std::string peer_;  // the caller being accepted
  std::deque<WaitingCaller> waiting_;
  ConsoleLook look_;
  NodeRelay relay_;
  ConsoleMessage message_;
  WebGateway& web_;
  std::string messageOutcome_;  // code page 437; shown below the list until the next message
  // Code page 437 text as the sysop's terminal takes it.
  [[nodiscard]] std::string ForTerminal(std::string_view cp437) const {
    return look_.rawCp437 ? std::string(cp437) : dos::Cp437ToUtf8(cp437);
  }
  // A colour sequence, or nothing when the console has no colours.
  [[nodiscard]] const char* Colour(const char* sequence) const {
    return look_.colours ? sequence : "";
  }
};

void Listener::Log(unsigned node, const std::string& text) {
  if (!console_) std::fprintf(stderr, "bbshost: node %u: %s\n", node, text.c_str());
  (void)AppendLogLine(fs_, settings_.systemPath + "ACTIVITY.LOG", std::time(nullptr), node, 0,
                      text);
}

void Listener::DrawList() {
  if (!console_ || view_ != 0) return;
  std::string out = std::string(Colour("\x1b[0m")) + "\x1b[2J\x1b[H" + Colour("\x1b[1;36m") +
                    ForTerminal(settings_.bbsName) + Colour("\x1b[0m") + " on " + where_ + "\r\n\r\n" +
                    Colour("\x1b[1m") + "Node  Caller                               On since  Doing" +
                    Colour("\x1b[0m") + "\r\n";
  for (std::size_t n = 1; n < nodes_.size(); ++n) {
    const NodeSlot& slot = nodes_[n];
    char line[256];
    if (!slot.busy()) {
      std::snprintf(line, sizeof line, "%4zu  (waiting for a caller)\r\n", n);
    } else {
      std::tm local{};
      localtime_r(&slot.since, &local);
      char since[16];
      std::strftime(since, sizeof since, "%H:%M:%S", &local);
      const std::string who = slot.user.empty() ? "(logging in from " + slot.peer + ")" : slot.user;
      std::snprintf(line, sizeof line, "%4zu  %-36.80s %-9s %.60s\r\n", n, who.c_str(), since,
                    slot.doing.empty() ? "menu" : slot.doing.c_str());
    }
    out += line;
  }
  const std::size_t last = nodes_.size() - 1;
  char keys[160];
  std::snprintf(keys, sizeof keys, "\r\n1-%zu%s: view that node (its screen, your keys and hot keys go to it)\r\n",
                last, last > 9 ? " (Enter after a number that can go on)" : "");
  out += keys;
  out += "Ctrl-]: back to this list    Q: stop the board (the calls are saved)\r\n";
  out += "M: send the callers a message\r\n";
  if (!typed_.empty()) out += "\r\nNode: " + typed_;
  if (message_.active()) {
    out += "\r\n" + ForTerminal(message_.Prompt());
  } else if (!messageOutcome_.empty()) {
    out += "\r\n" + ForTerminal(messageOutcome_);
  }
  WriteAll(STDOUT_FILENO, out);
}

void Listener::Show(std::size_t view) {
  view_ = view;
  if (!console_) return;
  if (view_ == 0) {
    DrawList();
    return;
  }
  const std::string out =
      nodes_[view_].busy()
          ? nodes_[view_].screen.Draw(look_)
          : std::string(Colour("\x1b[0m")) + "\x1b[2J\x1b[H" + "Node " + std::to_string(view_) +
                " has no caller.\r\n";
  WriteAll(STDOUT_FILENO, out);
}

void Listener::StartNode(std::size_t number, int caller) {
  int consolePair[2];
  int statusPair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, consolePair) != 0) {
    ::close(caller);
    return;
  }
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, statusPair) != 0) {
    ::close(consolePair[0]);
    ::close(consolePair[1]);
    ::close(caller);
    return;
  }
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The node: nothing of the listener's but its own descriptors.
    for (const ListenSocket& socket : sockets_) ::close(socket.fd);
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    if (web_.fd() >= 0) ::close(web_.fd());
    ::close(consolePair[0]);
    ::close(statusPair[0]);
    for (const NodeSlot& slot : nodes_) {
      if (slot.console >= 0) ::close(slot.console);
      if (slot.status >= 0) ::close(slot.status);
    }
    if (console_) {
      // The sysop's terminal belongs to the listener.
      const int null = ::open("/dev/null", O_RDWR);
      if (null >= 0) {
        ::dup2(null, STDIN_FILENO);
        ::close(null);
      }
    }
    struct sigaction stop {};
    stop.sa_handler = OnNodeStop;
    sigemptyset(&stop.sa_mask);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &stop, nullptr);
    std::signal(SIGCHLD, SIG_DFL);
    NodeSetup setup;
    setup.socketFd = caller;
    setup.consoleFd = consolePair[1];
    setup.statusFd = statusPair[1];
    setup.settings = settings_;
    SetNodeNumber(setup.settings, static_cast<std::uint16_t>(number));
    setup.moduleDir = moduleDir_;
    setup.menus = &menus_;
    setup.look = look_;
    setup.stop = &nodeStop;
    dos::FileSystem fs;
    const int status = RunNode(fs, setup);
    ::close(caller);
    ::_exit(status);
  }
  ::close(consolePair[1]);
  ::close(statusPair[1]);
  ::close(caller);
  if (pid < 0) {
    ::close(consolePair[0]);
    ::close(statusPair[0]);
    Log(0, "Can't start node " + std::to_string(number) + ": " + std::strerror(errno));
    return;
  }
  NodeSlot& slot = nodes_[number];
  slot = NodeSlot{};
  slot.pid = pid;
  slot.console = consolePair[0];
  slot.status = statusPair[0];
  slot.since = std::time(nullptr);
  slot.peer = peer_;
  slot.screen = NodeScreen(look_.rawCp437);
  relay_.Started(number, slot.since);
  DrawList();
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
  TakeCaller(caller);
}

void Listener::WebCaller() {
  const auto caller = web_.Read();
  if (!caller) return;
  peer_ = caller->peer;
  TakeCaller(caller->fd);
}

void Listener::TakeCaller(int caller) {
  // A node that has just ended may not have been reaped yet (its caller's line closes before
  // the kernel reports the end).
  Reap();
  const std::size_t free = waiting_.empty() ? FreeNode() : 0;
  if (stopping_) {
    TurnAway(caller, peer_);
  } else if (free != 0) {
    if (!console_) std::fprintf(stderr, "bbshost: node %zu: caller from %s\n", free, peer_.c_str());
    StartNode(free, caller);
  } else if (waiting_.size() + 1 < nodes_.size()) {
    waiting_.push_back({caller, peer_, std::chrono::steady_clock::now()});
  } else {
    TurnAway(caller, peer_);
  }
}

std::size_t Listener::FreeNode() const {
  for (std::size_t n = 1; n < nodes_.size(); ++n) {
    if (!nodes_[n].busy()) return n;
  }
  return 0;
}

void Listener::TurnAway(int caller, const std::string& peer) {
  (void)::send(caller, kBusyText, sizeof kBusyText - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  ::close(caller);
  Log(0, "Caller from " + peer + " turned away: all lines are busy");
}

void Listener::ServeWaiting() {
  while (!waiting_.empty() && !stopping_) {
    const std::size_t free = FreeNode();
    if (free == 0) break;
    const WaitingCaller caller = waiting_.front();
    waiting_.pop_front();
    peer_ = caller.peer;
    if (!console_) std::fprintf(stderr, "bbshost: node %zu: caller from %s\n", free, peer_.c_str());
    StartNode(free, caller.fd);
  }
  bool ending = false;
  for (const NodeSlot& slot : nodes_) ending = ending || (slot.busy() && slot.ending);
  const auto now = std::chrono::steady_clock::now();
  while (!waiting_.empty()) {
    const WaitingCaller& caller = waiting_.front();
    const auto waited = now - caller.since;
    if (!stopping_ && (waited < kBusyGrace || (ending && waited < kStopWait))) break;
    TurnAway(caller.fd, caller.peer);
    waiting_.pop_front();
  }
}

void Listener::NodeOutput(std::size_t number) {
  NodeSlot& slot = nodes_[number];
  char buffer[8192];
  const ssize_t n = ::read(slot.console, buffer, sizeof buffer);
  if (n <= 0) {
    ::close(slot.console);
    slot.console = -1;
    return;
  }
  const std::string_view bytes(buffer, static_cast<std::size_t>(n));
  slot.screen.Feed(bytes);
  if (console_ && view_ == number) WriteAll(STDOUT_FILENO, bytes);
}

void Listener::NodeStatus(std::size_t number) {
  NodeSlot& slot = nodes_[number];
  char buffer[1024];
  const ssize_t n = ::read(slot.status, buffer, sizeof buffer);
  if (n <= 0) {
    // The node's process is ending.
    ::close(slot.status);
    slot.status = -1;
    slot.ending = true;
    return;
  }
  slot.statusBuffer.append(buffer, static_cast<std::size_t>(n));
  for (auto end = slot.statusBuffer.find('\n'); end != std::string::npos;
       end = slot.statusBuffer.find('\n')) {
    const std::string line = slot.statusBuffer.substr(0, std::min(end, kStatusLineMax));
    slot.statusBuffer.erase(0, end + 1);
    if (line == "E") slot.ending = true;
    relay_.Line(number, line, std::chrono::steady_clock::now());
    if (line.size() < 2) continue;
    const std::string text = ForTerminal(std::string_view(line).substr(2));
    if (line[0] == 'U') slot.user = text;
    if (line[0] == 'M') slot.doing = text == "-" ? "" : text;
  }
  if (slot.statusBuffer.size() > kStatusLineMax) slot.statusBuffer.clear();
  FlushRelay();
  DrawList();
}

void Listener::FlushRelay() {
  for (std::size_t n = 1; n < nodes_.size(); ++n) {
    std::string& outbox = relay_.Outbox(n);
    if (outbox.empty()) continue;
    if (nodes_[n].status < 0) {
      outbox.clear();
      continue;
    }
    const ssize_t sent =
        ::send(nodes_[n].status, outbox.data(), outbox.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) outbox.erase(0, static_cast<std::size_t>(sent));
  }
}

void Listener::MessageKeys(std::string_view bytes) {
  switch (message_.Feed(bytes)) {
    case ConsoleMessage::Step::Typing: break;
    case ConsoleMessage::Step::Dropped: messageOutcome_.clear(); break;
    case ConsoleMessage::Step::Send:
      messageOutcome_ = relay_.SysopMessage(message_.node(), message_.text());
      Log(0, "Sysop's message: " + messageOutcome_);
      FlushRelay();
      break;
  }
  DrawList();
}

void Listener::EndSlot(std::size_t number) {
  NodeSlot& slot = nodes_[number];
  // What the node wrote last is still shown and kept until the slot is taken again.
  while (slot.console >= 0) {
    pollfd poller{slot.console, POLLIN, 0};
    if (::poll(&poller, 1, 0) != 1) break;
    NodeOutput(number);
  }
  if (slot.console >= 0) ::close(slot.console);
  if (slot.status >= 0) ::close(slot.status);
  slot.console = slot.status = -1;
  slot.pid = 0;
  slot.ending = false;
  slot.user.clear();
  slot.doing.clear();
  relay_.Ended(number);
  FlushRelay();
  if (view_ == number) Show(0);
  DrawList();
}

void Listener::Reap() {
  for (;;) {
    int status = 0;
    const pid_t pid = ::waitpid(-1, &status, WNOHANG);
    if (pid <= 0) return;
    for (std::size_t n = 1; n < nodes_.size(); ++n) {
      if (nodes_[n].pid != pid) continue;
      if (WIFSIGNALED(status)) {
        Log(static_cast<unsigned>(n), "Node " + std::to_string(n) + " crashed: signal " +
                                          std::to_string(WTERMSIG(status)) + " (" +
                                          strsignal(WTERMSIG(status)) + ")");
      } else if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
        Log(static_cast<unsigned>(n), "Node " + std::to_string(n) + " ended with exit status " +
                                          std::to_string(WEXITSTATUS(status)));
      } else if (!console_) {
        std::fprintf(stderr, "bbshost: node %zu: call ended\n", n);
      }
      EndSlot(n);
    }
  }
}

void Listener::ConsoleKeys() {
  char buffer[256];
  const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
  if (n <= 0) {
    console_ = false;  // the terminal went away: go on as a service
    return;
  }
  for (ssize_t i = 0; i < n; ++i) {
    const auto key = static_cast<unsigned char>(buffer[i]);
    if (view_ == 0 && message_.active()) {
      MessageKeys(std::string_view(buffer + i, static_cast<std::size_t>(n - i)));
      return;
    }
    if (view_ == 0) {
      ListKey(key);
    } else if (key == kBackToList) {
      Show(0);
    } else if (nodes_[view_].busy() && nodes_[view_].console >= 0) {
      // The sysop's keys, hot keys included (ESC and the key), go to the node's local side.
      (void)::send(nodes_[view_].console, &buffer[i], 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
  }
}

void Listener::ListKey(unsigned char key) {
  const std::size_t last = nodes_.size() - 1;
  const std::size_t before = typed_.size();
  if (key >= '0' && key <= '9' && typed_.size() < 3 && !(typed_.empty() && key == '0')) {
    typed_ += static_cast<char>(key);
    const std::size_t number = std::stoul(typed_);
    // A number no further digit can make a node number views the node at once (every digit
    // when there are at most nine nodes); another waits for Enter or its next digit.
    if (number > last) {
      typed_.clear();
    } else if (number * 10 > last) {
      typed_.clear();
      Show(number);
      return;
    }
  } else if ((key == '\r' || key == '\n') && !typed_.empty()) {
    const std::size_t number = std::stoul(typed_);
    typed_.clear();
    Show(number);
    return;
  } else if ((key == 0x7F || key == 0x08) && !typed_.empty()) {
    typed_.pop_back();
  } else if (key == 0x1B) {
    typed_.clear();
  } else if ((key == 'q' || key == 'Q') && typed_.empty()) {
    stopping_ = true;
  } else if ((key == 'm' || key == 'M') && typed_.empty()) {
    message_.Start();
    DrawList();
    return;
  }
  if (typed_.size() != before || !typed_.empty()) DrawList();
}

void Listener::Reload() {
  NotifyReloading();
  BoardCheck check = CheckSettingsAndMenus(fs_, boardDir_, settings_);
  for (const BoardProblem& problem : check.problems) {
    Log(0, FormatProblem(problem) + "; the file in use stays");
  }
  if (check.settings) {
    // The node table and the module folder are the listener's own from its start.
    check.settings->nodes = settings_.nodes;
    settings_ = std::move(*check.settings);
  }
  if (check.menus) menus_ = std::move(*check.menus);
  Log(0, std::string("Board files read again: ") + (check.settings ? "BOARD.INI" : "BOARD.INI kept") +
             ", " + (check.menus ? settings_.menuFile : settings_.menuFile + " kept") +
             ", for the calls that start now");
  NotifyReady("callers on " + where_);
}

void Listener::Stop() {
  for (NodeSlot& slot : nodes_) {
    if (slot.busy()) ::kill(slot.pid, SIGTERM);
  }
  const auto deadline = std::chrono::steady_clock::now() + kStopWait;
  for (;;) {
    Reap();
    bool any = false;
    std::vector<pollfd> fds;
    std::vector<std::size_t> owners;
    for (std::size_t n = 1; n < nodes_.size(); ++n) {
      if (!nodes_[n].busy()) continue;
      any = true;
      if (nodes_[n].console >= 0) {
        fds.push_back({nodes_[n].console, POLLIN, 0});
        owners.push_back(n);
      }
    }
    if (!any) return;
    if (std::chrono::steady_clock::now() >= deadline) {
      for (NodeSlot& slot : nodes_) {
        if (slot.busy()) ::kill(slot.pid, SIGKILL);
      }
      for (NodeSlot& slot : nodes_) {
        if (slot.busy()) ::waitpid(slot.pid, nullptr, 0);
      }
      Reap();
      return;
    }
    // Keep reading the nodes' screens, so that none blocks on a full socket while it ends.
    if (::poll(fds.data(), fds.size(), 50) > 0) {
      for (std::size_t i = 0; i < fds.size(); ++i) {
        if (fds[i].revents != 0) NodeOutput(owners[i]);
      }
    }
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
      std::fprintf(stderr, "bbshost: %lld waiting caller-log records put into %s\n",
                   static_cast<long long>(carried), logPath.c_str());
    }
  }
  std::fprintf(stderr, "bbshost: listening on %s, nodes 1-%u\n", where_.c_str(),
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
  if (!console_) std::fprintf(stderr, "bbshost: stopping: ending the calls\n");
  Stop();
  web_.Finish();
  RestoreTty();
  std::fprintf(stderr, "bbshost: stopped\n");
  return 0;
}

}  // namespace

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
        std::fprintf(stderr, "bbshost: the board is served by another listener already: %s\n",
                     holder.c_str());
        closeHandedOver();
        return 1;
      case ClaimOutcome::Failed:
        std::fprintf(stderr, "bbshost: can't claim the board for the listener - %s\n",
                     holder.c_str());
        closeHandedOver();
        return 1;
    }
  }
  ListenSockets opened = OpenListenSockets(addresses);
  if (!opened.error.empty()) {
    std::fprintf(stderr, "bbshost: %s\n", opened.error.c_str());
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
      std::fprintf(stderr, "bbshost: %s\n", error.c_str());
      for (const ListenSocket& socket : sockets) ::close(socket.fd);
      return 1;
    }
  }
  for (const ListenSocket& socket : sockets) {
    // Accepting never blocks the loop: a caller who hung up before the accept is just gone.
    ::fcntl(socket.fd, F_SETFL, ::fcntl(socket.fd, F_GETFL) | O_NONBLOCK);
  }
  claim.Announce("process " + std::to_string(::getpid()) + " on " + where);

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

  Listener listener(settings, moduleDir, menus, std::move(sockets), boardDir, look, gateway, where);
  return listener.Run();
}

}  // namespace bbshost
