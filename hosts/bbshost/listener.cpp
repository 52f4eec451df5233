/*
 * Accepts TCP callers and gives each a node process of its own, forked here and tied to the
 * listener by two socket pairs, one for its local screen and keys, one for its status lines. A
 * single poll loop in Run waits for signals, new callers, the sysop's keys and the nodes' output,
 * and updates the slot table from which the node list and the viewed screen are drawn. Signal
 * handlers do no work of their own but pass a byte through a pipe to that loop. RunListener must
 * make that pipe before it installs the handlers. Once a stop is asked for, the listening socket
 * is closed, the nodes are told to end, and only then does the terminal get its mode back.
 */
#include "hosts/bbshost/listener.h"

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
#include <string>
#include <vector>

#include "hosts/bbshost/boardfiles.h"
#include "hosts/bbshost/node.h"

namespace bbshost {

namespace {

// The bound on a node's kept screen, in bytes. A node that never clears its screen loses the
// oldest output first.
constexpr std::size_t kScreenKeep = 64 * 1024;
constexpr std::size_t kStatusLineMax = 256;
// How long Stop lets the nodes finish after SIGTERM before it kills them.
constexpr auto kStopWait = std::chrono::seconds(10);
constexpr char kBusyText[] = "All lines are busy, please call again later.\r\n";
constexpr unsigned char kBackToList = 0x1D;  // Ctrl-]

// Signals reach the loop through a pipe; the node processes get their own handler after fork.
int signalPipe[2] = {-1, -1};
// Set by OnNodeStop inside a node process and reached there through NodeSetup::stop. Each node has
// its own copy after the fork, so one node's stop does not show in the others.
volatile std::sig_atomic_t nodeStop = 0;

// Only hands the signal's number on as one byte, since a handler may call little more than
// write(). errno is put back because the handler can run between a failed call and the code that
// reads its errno.
extern "C" void OnListenerSignal(int signal) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signal);
  ssize_t ignored = ::write(signalPipe[1], &byte, 1);
  (void)ignored;
  errno = saved;
}

// Installed in the child after the fork, in place of the listener's handler.
extern "C" void OnNodeStop(int) { nodeStop = 1; }

// The terminal gets its mode back however the listener ends; a node (a forked copy) leaves it.
extern "C" void RestoreTty() {
  // Run calls this at its end and atexit calls it again, so the clear screen is written only when
  // RestoreNow returns true.
  if (RawMode::RestoreNow()) {
    static const char reset[] = "\x1b[0m\x1b[2J\x1b[H";
    ssize_t ignored = ::write(STDOUT_FILENO, reset, sizeof reset - 1);
    (void)ignored;
  }
}

// Carries on after a short write or an interrupted one. On another error the rest is dropped, as
// there is nobody to report it to.
void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// What the listener knows of one node. A pid of 0 marks the slot as free; the descriptors are -1
// while closed, and either may close before the process has been reaped.
struct NodeSlot {
  pid_t pid = 0;
  int console = -1;  // the node's local side
  int status = -1;   // its status lines
  std::string peer;
  std::time_t since = 0;
  std::string user;    // UTF-8
  std::string doing;   // UTF-8
  std::string screen;  // the local screen since its last clear
  std::string statusBuffer;
  [[nodiscard]] bool busy() const { return pid != 0; }
};

// Holds the slot table and the console state. All its methods run in the one loop, so nothing here
// needs a lock; the handlers touch only the pipe.
class Listener {
 public:
  Listener(const BoardSettings& settings, const std::string& moduleDir, const MenuSet& menus,
           int listenFd, std::string where, const ConsoleLook& look)
      : settings_(settings),
        moduleDir_(moduleDir),
        menus_(menus),
        listenFd_(listenFd),
        where_(std::move(where)),
        nodes_(settings.nodes + 1u),
        look_(look) {}

  int Run();

 private:
  void Accept();
  void StartNode(std::size_t number, int caller);
  void Reap();
  void EndSlot(std::size_t number);
  void NodeOutput(std::size_t number);
  void NodeStatus(std::size_t number);
  void ConsoleKeys();
  void Stop();
  void Log(unsigned node, const std::string& text);
  void Show(std::size_t view);
  void DrawList();

  // The settings, the module directory and the menus are references, so the caller must keep them
  // alive as long as the listener.
  const BoardSettings& settings_;
  const std::string& moduleDir_;
  const MenuSet& menus_;
  // Closed by Run when the loop ends, and by each node right after its fork.
  int listenFd_;
  std::string where_;
  std::vector<NodeSlot> nodes_;  // index = node number; 0 unused
  dos::FileSystem fs_;
  // True while a sysop's terminal is attached in raw mode. When false, nothing is drawn and
  // messages go to standard error instead.
  bool console_ = false;
  std::size_t view_ = 0;  // 0: the node list
  bool stopping_ = false;
  // Set by Accept just before StartNode, which copies it into the slot.
  std::string peer_;  // the caller being accepted
  ConsoleLook look_;
  // Code page 437 text as the sysop's terminal takes it.
  [[nodiscard]] std::string ForTerminal(std::string_view cp437) const {
    return look_.rawCp437 ? std::string(cp437) : dos::Cp437ToUtf8(cp437);
  }
  // A colour sequence, or nothing when the console has no colours.
  [[nodiscard]] const char* Colour(const char* sequence) const {
    return look_.colours ? sequence : "";
  }
};

// With a console the text goes to the log file only, as a line on standard error would break up
// the drawn screen. Node 0 stands for the listener itself.
void Listener::Log(unsigned node, const std::string& text) {
  if (!console_) std::fprintf(stderr, "bbshost: node %u: %s\n", node, text.c_str());
  (void)AppendLogLine(fs_, settings_.systemPath + "ACTIVITY.LOG", std::time(nullptr), node, 0,
                      text);
}

// Does nothing while a node is viewed, so callers may ask for a redraw after any change.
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
      // The precisions cut long names by bytes and keep the row within the buffer: with a node
      // number of up to four digits the longest row is 6 + 80 + 1 + 9 + 1 + 60 + 2 = 159 bytes.
      std::snprintf(line, sizeof line, "%4zu  %-36.80s %-9s %.60s\r\n", n, who.c_str(), since,
                    slot.doing.empty() ? "menu" : slot.doing.c_str());
    }
    out += line;
  }
  out += "\r\n1-9: view that node (its screen, your keys and hot keys go to it)\r\n"
         "Ctrl-]: back to this list    Q: stop the board (the calls are saved)\r\n";
  WriteAll(STDOUT_FILENO, out);
}

// Switches the view and repaints it at once. A node's screen is replayed from the kept bytes,
// after which NodeOutput passes on new output as it comes.
void Listener::Show(std::size_t view) {
  view_ = view;
  if (!console_) return;
  if (view_ == 0) {
    DrawList();
    return;
  }
  std::string out = std::string(Colour("\x1b[0m")) + "\x1b[2J\x1b[H";
  out += nodes_[view_].busy() ? nodes_[view_].screen
                               : "Node " + std::to_string(view_) + " has no caller.\r\n";
  WriteAll(STDOUT_FILENO, out);
}

// Takes over the caller's socket: the listener's copy is closed on every path, and after a good
// fork only the node holds it. End 0 of each pair stays here and end 1 goes to the node.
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
  // Text still in a stdio buffer would be copied by the fork and could come out twice.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The node: nothing of the listener's but its own descriptors.
    ::close(listenFd_);
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    ::close(consolePair[0]);
    ::close(statusPair[0]);
    // The fork copied the descriptors of the other calls too. If this node kept them, those nodes
    // would not see their line to the listener close.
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
    // No SA_RESTART here, unlike in RunListener: a blocking read in the node then returns with
    // EINTR instead of sleeping on through the stop.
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
    // Changes the node's own settings only; the listener's stay as they are.
    SetNodeNumber(setup.settings, static_cast<std::uint16_t>(number));
    setup.moduleDir = moduleDir_;
    setup.menus = &menus_;
    setup.look = look_;
    setup.stop = &nodeStop;
    dos::FileSystem fs;
    // The result becomes the exit status that Reap looks at. The node leaves through _exit, so
    // that the exit handlers inherited from the listener, RestoreTty among them, do not run for
    // it.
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
  // Starts from an empty slot, so that the last caller's screen and a half-read status line do not
  // carry over.
  slot = NodeSlot{};
  slot.pid = pid;
  slot.console = consolePair[0];
  slot.status = statusPair[0];
  slot.since = std::time(nullptr);
  slot.peer = peer_;
  DrawList();
}

// Takes one caller and gives it the lowest free node number, or turns it away.
void Listener::Accept() {
  sockaddr_in from{};
  socklen_t length = sizeof from;
  const int caller =
      ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&from), &length, SOCK_CLOEXEC);
  if (caller < 0) return;
  // A key's echo is a few bytes: sent at once, not held back for the last packet's ACK.
  const int on = 1;
  ::setsockopt(caller, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  char address[INET_ADDRSTRLEN] = "?";
  ::inet_ntop(AF_INET, &from.sin_addr, address, sizeof address);
  peer_ = std::string(address) + ":" + std::to_string(ntohs(from.sin_port));
  std::size_t free = 0;
  for (std::size_t n = 1; n < nodes_.size() && free == 0; ++n) {
    if (!nodes_[n].busy()) free = n;
  }
  // A stop may have been asked for earlier in the same round, so a caller can be refused with
  // nodes free. The busy text is sent without waiting, so a slow caller can't hold up the loop.
  if (free == 0 || stopping_) {
    (void)::send(caller, kBusyText, sizeof kBusyText - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    ::close(caller);
    Log(0, "Caller from " + peer_ + " turned away: all lines are busy");
    return;
  }
  if (!console_) std::fprintf(stderr, "bbshost: node %zu: caller from %s\n", free, peer_.c_str());
  StartNode(free, caller);
}

// Reads once, so it must be called when the descriptor is ready. End of file or an error closes
// the node's console but leaves the slot taken until Reap finds the process gone.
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
  // What came before the last clear can't be seen any more, so the kept screen starts again there.
  // Without a clear the bytes are added: 60000 kept and 8192 new make 68192, and the first 2656
  // are dropped to get back to 65536.
  const auto clear = bytes.rfind("\x1b[2J");
  if (clear != std::string_view::npos) {
    slot.screen.assign(bytes.substr(clear));
  } else {
    slot.screen.append(bytes);
  }
  if (slot.screen.size() > kScreenKeep) slot.screen.erase(0, slot.screen.size() - kScreenKeep);
  if (console_ && view_ == number) WriteAll(STDOUT_FILENO, bytes);
}

// A read can end inside a line, so the bytes are gathered and only whole lines are taken. The
// first character tells the kind and the text starts at the third: "U ANN" sets the user to ANN,
// and "M -" empties what the node is doing, which the list shows as "menu".
void Listener::NodeStatus(std::size_t number) {
  NodeSlot& slot = nodes_[number];
  char buffer[1024];
  const ssize_t n = ::read(slot.status, buffer, sizeof buffer);
  if (n <= 0) {
    ::close(slot.status);
    slot.status = -1;
    return;
  }
  slot.statusBuffer.append(buffer, static_cast<std::size_t>(n));
  for (auto end = slot.statusBuffer.find('\n'); end != std::string::npos;
       end = slot.statusBuffer.find('\n')) {
    const std::string line = slot.statusBuffer.substr(0, std::min(end, kStatusLineMax));
    slot.statusBuffer.erase(0, end + 1);
    if (line.size() < 2) continue;
    const std::string text = ForTerminal(std::string_view(line).substr(2));
    if (line[0] == 'U') slot.user = text;
    if (line[0] == 'M') slot.doing = text == "-" ? "" : text;
  }
  // What is left has no line end yet; past the limit it is dropped, so that the buffer can't grow
  // without end.
  if (slot.statusBuffer.size() > kStatusLineMax) slot.statusBuffer.clear();
  DrawList();
}

// Frees the slot of a process that Reap has already collected.
void Listener::EndSlot(std::size_t number) {
  NodeSlot& slot = nodes_[number];
  // What the node wrote last is still shown and kept until the slot is taken again.
  while (slot.console >= 0) {
    // A timeout of 0 takes only what is there now. A process the node left behind could still hold
    // the other end open, and waiting for end of file would then stall every call.
    pollfd poller{slot.console, POLLIN, 0};
    if (::poll(&poller, 1, 0) != 1) break;
    NodeOutput(number);
  }
  if (slot.console >= 0) ::close(slot.console);
  if (slot.status >= 0) ::close(slot.status);
  slot.console = slot.status = -1;
  // Cleared before the redraw, so that the list already shows the node as waiting.
  slot.pid = 0;
  slot.user.clear();
  slot.doing.clear();
  if (view_ == number) Show(0);
  DrawList();
}

// Collects every ended child, not one per signal, since several SIGCHLDs can merge into one.
// WNOHANG makes it return at once when none has ended, so the loop may call it at any time.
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

// Keys are taken one by one, as a key can change the view for those after it: "1x" read at the
// node list opens node 1 and sends it the x.
void Listener::ConsoleKeys() {
  char buffer[256];
  const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
  if (n <= 0) {
    console_ = false;  // the terminal went away: go on as a service
    return;
  }
  for (ssize_t i = 0; i < n; ++i) {
    const auto key = static_cast<unsigned char>(buffer[i]);
    if (view_ == 0) {
      // Only nodes 1 to 9 can be viewed, one digit each; a digit beyond the last node is ignored.
      if (key >= '1' && key <= '9' && static_cast<std::size_t>(key - '0') < nodes_.size()) {
        Show(static_cast<std::size_t>(key - '0'));
      } else if (key == 'q' || key == 'Q') {
        stopping_ = true;
      }
    } else if (key == kBackToList) {
      Show(0);
    } else if (nodes_[view_].busy() && nodes_[view_].console >= 0) {
      // The sysop's keys, hot keys included (ESC and the key), go to the node's local side.
      (void)::send(nodes_[view_].console, &buffer[i], 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
  }
}

// Ends all calls: SIGTERM first, then up to kStopWait of reaping and reading, then SIGKILL for
// what is left. The signal pipe is no longer read here, so Reap is called on each turn instead.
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
        // May wait without a limit, as SIGKILL can't be caught or ignored.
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

// Polls until a stop is asked for or poll fails, then ends the calls. The list of descriptors is
// built anew each round, because slots open and close in between.
int Listener::Run() {
  console_ = ::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1;
  const RawMode raw(console_ ? STDIN_FILENO : -1);
  if (!raw.on()) console_ = false;
  std::fprintf(stderr, "bbshost: listening on %s, nodes 1-%u\n", where_.c_str(),
               static_cast<unsigned>(settings_.nodes));
  DrawList();
  while (!stopping_) {
    std::vector<pollfd> fds;
    std::vector<std::pair<std::size_t, bool>> owners;  // node, true for its console
    fds.push_back({signalPipe[0], POLLIN, 0});
    fds.push_back({listenFd_, POLLIN, 0});
    // poll skips a descriptor of -1, so the first three places stay fixed with or without a
    // console, and entry i belongs to owners[i - 3].
    fds.push_back({console_ ? STDIN_FILENO : -1, POLLIN, 0});
    for (std::size_t n = 1; n < nodes_.size(); ++n) {
      if (nodes_[n].console >= 0) {
        fds.push_back({nodes_[n].console, POLLIN, 0});
        owners.emplace_back(n, true);
      }
      if (nodes_[n].status >= 0) {
        fds.push_back({nodes_[n].status, POLLIN, 0});
        owners.emplace_back(n, false);
      }
    }
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      // A signal interrupts poll even with SA_RESTART; its byte is in the pipe by then and is read
      // in the next round.
      if (errno == EINTR) continue;
      break;
    }
    if ((fds[0].revents & POLLIN) != 0) {
      unsigned char signals[64];
      const ssize_t n = ::read(signalPipe[0], signals, sizeof signals);
      for (ssize_t i = 0; i < n; ++i) {
        // SIGCHLD means a node has ended; the other signals sent through the pipe ask for a stop.
        if (signals[i] == SIGCHLD) {
          Reap();
        } else {
          stopping_ = true;
        }
      }
    }
    if ((fds[1].revents & POLLIN) != 0) Accept();
    if (console_ && fds[2].revents != 0) ConsoleKeys();
    for (std::size_t i = 3; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      const auto [node, isConsole] = owners[i - 3];
      // The slot may have been ended earlier in this round by Reap. Its descriptor is then -1 and
      // no longer matches the one that was polled.
      if (isConsole && nodes_[node].console == fds[i].fd) NodeOutput(node);
      if (!isConsole && nodes_[node].status == fds[i].fd) NodeStatus(node);
    }
    // Also run without a SIGCHLD byte, since the handler's write is lost when the pipe is full.
    Reap();
  }
  ::close(listenFd_);
  if (!console_) std::fprintf(stderr, "bbshost: stopping: ending the calls\n");
  Stop();
  // Before the last message, as the restore clears the screen and would wipe it out.
  RestoreTty();
  std::fprintf(stderr, "bbshost: stopped\n");
  return 0;
}

}  // namespace

std::optional<ListenAddress> ParseListenAddress(std::string_view text) {
  ListenAddress out;
  const auto colon = text.rfind(':');
  std::string_view port = text;
  if (colon != std::string_view::npos) {
    out.address = std::string(text.substr(0, colon));
    port = text.substr(colon + 1);
    if (out.address == "localhost") out.address = "127.0.0.1";
    in_addr parsed{};
    if (::inet_pton(AF_INET, out.address.c_str(), &parsed) != 1) return std::nullopt;
  }
  const auto number = ParseNumber(port, 0, 65535);
  // Digits only, so a sign or a space is refused whatever ParseNumber makes of it. Port 0 is
  // allowed: the system then picks a free one.
  if (!number || port.empty() || port.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  out.port = static_cast<std::uint16_t>(*number);
  return out;
}

// Sets up the socket, the pipe and the handlers, then runs the loop. Returns 1 when the socket or
// the pipe can't be set up, otherwise what Run returns.
int RunListener(const BoardSettings& settings, const std::string& moduleDir, const MenuSet& menus,
                const ListenAddress& address, const ConsoleLook& look) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    std::fprintf(stderr, "bbshost: can't make a socket - %s\n", std::strerror(errno));
    return 1;
  }
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(address.port);
  ::inet_pton(AF_INET, address.address.c_str(), &where.sin_addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 || ::listen(fd, 64) != 0) {
    std::fprintf(stderr, "bbshost: can't listen on %s:%u - %s\n", address.address.c_str(),
                 static_cast<unsigned>(address.port), std::strerror(errno));
    ::close(fd);
    return 1;
  }
  // Reads the address back, so that with port 0 the name shows the port the system chose.
  socklen_t length = sizeof where;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&where), &length);
  const std::string name = address.address + ":" + std::to_string(ntohs(where.sin_port));

  // Non-blocking, so that a full pipe can't hang the signal handler.
  if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    ::close(fd);
    return 1;
  }
  struct sigaction action {};
  action.sa_handler = OnListenerSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGCHLD, SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
  // A write to a socket or terminal that has gone then fails with EPIPE instead of ending the
  // listener and its calls.
  std::signal(SIGPIPE, SIG_IGN);
  std::atexit(RestoreTty);

  Listener listener(settings, moduleDir, menus, fd, name, look);
  return listener.Run();
}

}  // namespace bbshost
