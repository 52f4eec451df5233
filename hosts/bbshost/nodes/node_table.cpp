/*
 * Runs each call in a forked process and keeps the listener's view of it in the slot of its node
 * number. StartNode joins the two processes by two socket pairs. NodeOutput and NodeStatus then
 * read the listener's ends into the slot, while FlushRelay sends waiting relay text back over the
 * status socket. A slot is busy from the fork until Reap collects the process and EndSlot empties
 * it, so a closed socket alone does not free a number. FreeNode never hands out slot 0, since 0 is
 * its answer when all are taken.
 */
#include "hosts/bbshost/nodes/node_table.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "hosts/bbshost/board/node_number.h"
#include "hosts/bbshost/nodes/listener_parts.h"
#include "hosts/bbshost/nodes/node.h"

namespace bbshost {

namespace {

// Set by the signal handler and read through NodeSetup::stop. After the fork each node has its own
// copy, so stopping one leaves the others running.
volatile std::sig_atomic_t nodeStop = 0;

extern "C" void OnNodeStop(int) { nodeStop = 1; }

}  // namespace

// Takes over `caller`: the listener's copy is closed on every path, and the node works on the copy
// it got from the fork. `number` must be a free slot, and peer_ and address_ must already describe
// this caller.
void Listener::StartNode(std::size_t number, int caller) {
  int consolePair[2];
  int statusPair[2];
  // Close-on-exec does nothing at a fork, which is why both processes close the ends they don't
  // use by hand further down.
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
  // Text left in stdio buffers would be copied into the node and could come out twice.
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
    // A copy of another node's listener end would keep that connection open after the listener
    // closes its own, and that node would not see it end.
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
    // SA_RESTART is not set, so a signal can break off a blocking call with EINTR and the node
    // gets a chance to look at nodeStop.
    struct sigaction stop {};
    stop.sa_handler = OnNodeStop;
    sigemptyset(&stop.sa_mask);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &stop, nullptr);
    std::signal(SIGCHLD, SIG_DFL);
    NodeSetup setup;
    setup.socketFd = caller;
    setup.consoleFd = consolePair[1];
    setup.statusFd = statusPair[1];
    setup.address = address_;
    setup.kind = kind_;
    setup.ssh = ssh_;
    setup.settings = settings_;
    SetNodeNumber(setup.settings, static_cast<std::uint16_t>(number));
    setup.moduleDir = moduleDir_;
    setup.menus = &menus_;
    setup.look = look_;
    setup.stop = &nodeStop;
    dos::FileSystem fs;
    // The status reaches Reap through _exit, which skips the exit handlers and stdio buffers
    // inherited from the listener.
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
  // Wipes the last call's screen and any half-read status line, which EndSlot leaves in place.
  slot = NodeSlot{};
  slot.pid = pid;
  slot.console = consolePair[0];
  slot.status = statusPair[0];
  slot.since = std::time(nullptr);
  slot.peer = peer_;
  slot.address = address_;
  slot.screen = NodeScreen(look_.rawCp437);
  relay_.Started(number, slot.since);
  DrawList();
}

std::size_t Listener::FreeNode() const {
  // The lowest free number wins: with nodes 1 and 3 busy the answer is 2.
  for (std::size_t n = 1; n < nodes_.size(); ++n) {
    if (!nodes_[n].busy()) return n;
  }
  return 0;
}

void Listener::NodeOutput(std::size_t number) {
  NodeSlot& slot = nodes_[number];
  char buffer[8192];
  const ssize_t n = ::read(slot.console, buffer, sizeof buffer);
  // End of stream and a read error are treated alike. The slot stays busy, as only Reap learns
  // that the process is gone.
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
  // With "U Ann\nM -\nM" in the buffer, user becomes Ann, doing becomes empty, and the last "M"
  // waits for the read that brings its rest.
  for (auto end = slot.statusBuffer.find('\n'); end != std::string::npos;
       end = slot.statusBuffer.find('\n')) {
    const std::string line = slot.statusBuffer.substr(0, std::min(end, kStatusLineMax));
    slot.statusBuffer.erase(0, end + 1);
    if (line == "E") slot.ending = true;
    relay_.Line(number, line, std::chrono::steady_clock::now());
    // substr(2) below would throw on a line of fewer than two bytes, such as the bare "E".
    if (line.size() < 2) continue;
    const std::string text = ForTerminal(std::string_view(line).substr(2));
    if (line[0] == 'U') slot.user = text;
    if (line[0] == 'M') slot.doing = text == "-" ? "" : text;
  }
  // What is left has no newline yet; past 256 bytes it is dropped, so that a node can't make the
  // buffer grow without end.
  if (slot.statusBuffer.size() > kStatusLineMax) slot.statusBuffer.clear();
  FlushRelay();
  DrawList();
}

void Listener::FlushRelay() {
  for (std::size_t n = 1; n < nodes_.size(); ++n) {
    std::string& outbox = relay_.Outbox(n);
    if (outbox.empty()) continue;
    // Text for a node without a status socket has no reader left, so it is dropped rather than
    // kept.
    if (nodes_[n].status < 0) {
      outbox.clear();
      continue;
    }
    // Never blocks the listener, and a closed peer gives an error instead of SIGPIPE. If 200 of
    // 300 bytes are taken, the other 100 stay in the outbox for the next flush.
    const ssize_t sent =
        ::send(nodes_[n].status, outbox.data(), outbox.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) outbox.erase(0, static_cast<std::size_t>(sent));
  }
}

void Listener::EndSlot(std::size_t number) {
  NodeSlot& slot = nodes_[number];
  // What the node wrote last is still shown and kept until the slot is taken again.
  while (slot.console >= 0) {
    pollfd poller{slot.console, POLLIN, 0};
    // Reads only what is already there: if something still held the other end open, a plain read
    // could block. NodeOutput sets console to -1 at the end of the stream, which ends the loop.
    if (::poll(&poller, 1, 0) != 1) break;
    NodeOutput(number);
  }
  if (slot.console >= 0) ::close(slot.console);
  if (slot.status >= 0) ::close(slot.status);
  // Must come before FlushRelay, which discards the outbox of a node whose status is -1.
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
  // Signals of one kind can merge, so one SIGCHLD may stand for several ended nodes; the loop goes
  // on until waitpid has no more.
  for (;;) {
    int status = 0;
    const pid_t pid = ::waitpid(-1, &status, WNOHANG);
    if (pid <= 0) return;
    for (std::size_t n = 1; n < nodes_.size(); ++n) {
      if (nodes_[n].pid != pid) continue;
      if (WIFSIGNALED(status)) {
        Log(static_cast<unsigned>(n),
            "Node " + std::to_string(n) + " crashed: signal " + std::to_string(WTERMSIG(status)) +
                " (" + strsignal(WTERMSIG(status)) + ")",
            "", LogLevel::Warning);
      } else if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
        Log(static_cast<unsigned>(n), "Node " + std::to_string(n) + " ended with exit status " +
                                          std::to_string(WEXITSTATUS(status)));
      } else if (!console_) {
        StderrLine(LogLevel::Info, "bbshost: node %zu: call ended", n);
      }
      EndSlot(n);
    }
  }
}

void Listener::Stop() {
  for (NodeSlot& slot : nodes_) {
    // The busy test matters: kill with pid 0 would signal the listener's own process group.
    if (slot.busy()) ::kill(slot.pid, SIGTERM);
  }
  const auto deadline = std::chrono::steady_clock::now() + kStopWait;
  for (;;) {
    Reap();
    bool any = false;
    std::vector<pollfd> fds;
    // owners[i] is the node number behind fds[i]. A busy node whose console is closed is in
    // neither, yet still counts in `any`; with fds empty, poll just waits its 50 ms.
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
    // SIGKILL can't be caught, so the blocking waits that follow are for processes already bound
    // to end.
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
        // A hang-up also sets revents; NodeOutput then closes the console and the next round
        // leaves it out.
        if (fds[i].revents != 0) NodeOutput(owners[i]);
      }
    }
  }
}

}  // namespace bbshost
