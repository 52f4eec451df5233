// The caller's side of the --listen benchmark (run.sh starts the listener and socat):
//
//   bbshost-listen-bench calls PORT CALLS PARALLEL NAMES PASSWORD
//       CALLS short calls (negotiation, login, the logon commands, log off), PARALLEL at a
//       time, each thread under its own name of NAMES (commas between); prints calls per second.
//   bbshost-listen-bench echo PORT KEYS NAME PASSWORD LISTENER_PID
//       logs in, then at a line prompt sends a key and waits for its echo, KEYS times; prints
//       the median and 99th percentile in microseconds, and the peak resident memory (VmHWM)
//       of every node process of the listener.
//   bbshost-listen-bench webecho PORT KEYS NAME PASSWORD LISTENER_PID
//       the same over the web line (PORT its port): the WebSocket's frames around the keys.
//   bbshost-listen-bench webcallers PORT COUNTS LISTENER_PID
//       for each count of COUNTS (commas between, rising: 1,16,64), that many callers on the web
//       line at once, each at its first screen; prints the web line's process's resident memory
//       then and its peak so far (VmRSS, VmHWM), and ends the calls.
//   bbshost-listen-bench rawecho PORT KEYS
//       the same keys against a plain echo (socat): the relay's own latency.
// Both echo modes then send lines of keys at once and print how many TCP segments brought each
// line's echo back (socat writes back what one read brought: one).
#include <linux/tcp.h>  // tcp_info with tcpi_segs_in
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "test_caller.h"

namespace {

using Clock = std::chrono::steady_clock;

bool ShortCallLogIn(TestCaller& caller, const std::string& name, const std::string& password) {
  caller.Send("n");
  if (!caller.WaitFor("Your name: ")) return false;
  caller.Send(name + "\r");
  if (!caller.WaitFor("Password: ")) return false;
  caller.Send(password + "\r");
  if (!caller.WaitFor("Your choice: ")) return false;
  caller.Send("g");
  return caller.WaitClosed();
}

enum class Outcome { Done, Busy, Failed };

Outcome ShortCall(int port, const std::string& name, const std::string& password) {
  TestCaller caller;
  if (!caller.Connect(port)) return Outcome::Failed;
  if (!caller.WaitFor("Change it")) {
    // A node whose caller has just hung up is free once the listener has reaped it.
    return caller.text().find("All lines are busy") != std::string::npos ? Outcome::Busy
                                                                         : Outcome::Failed;
  }
  return ShortCallLogIn(caller, name, password) ? Outcome::Done : Outcome::Failed;
}
// TCP segments that have come in on the socket so far.
long SegmentsIn(int fd) {
  tcp_info info{};
  socklen_t size = sizeof info;
  if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return -1;
  return static_cast<long>(info.tcpi_segs_in);
}

// A line typed ahead: kLineKeys digits sent at once, then as many erasing keys at once (the
// line prompt takes at most 20). Prints the segments that brought each echo back (the keys'
// echoes gathered: 1) and the time until it was whole.
bool TypedAheadLine(TestCaller& caller, const std::string& erase, const std::string& erased,
                    const char* what) {
  constexpr int kLineKeys = 16;
  constexpr int kRounds = 50;
  long segments = 0;
  std::vector<double> micros;
  for (int round = 0; round < kRounds; ++round) {
    for (const bool erasing : {false, true}) {
      std::string keys, echo;
      for (int i = 0; i < kLineKeys; ++i) {
        keys += erasing ? erase : std::string(1, static_cast<char>('1' + i % 9));
        echo += erasing ? erased : std::string(1, static_cast<char>('1' + i % 9));
      }
      caller.Mark();
      const long before = SegmentsIn(caller.fd());
      const auto start = Clock::now();
      caller.Send(keys);
      if (!caller.WaitFor(echo, 5000)) return false;
      micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
      segments += SegmentsIn(caller.fd()) - before;
    }
  }
  std::sort(micros.begin(), micros.end());
  std::printf("%s: a typed-ahead line of %d keys echoed in %.1f segments, whole after %.1f us "
              "(median of %zu)\n",
              what, kLineKeys, static_cast<double>(segments) / (2.0 * kRounds),
              micros[micros.size() / 2], micros.size());
  return true;
}

void Report(std::vector<double>& micros, const char* what) {
  std::sort(micros.begin(), micros.end());
  std::printf("%s: median %.1f us, p99 %.1f us over %zu keys\n", what, micros[micros.size() / 2],
              micros[micros.size() * 99 / 100], micros.size());
}

long MemoryKiB(int pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + field.size());
  }
  return -1;
}

long PeakKiB(int pid) { return MemoryKiB(pid, "VmHWM:"); }

std::vector<int> Children(int pid) {
  std::ifstream list("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                     "/children");
  std::vector<int> out;
  int child = 0;
  while (list >> child) out.push_back(child);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "calls" && argc == 7) {
    const int port = std::atoi(argv[2]);
    const int calls = std::atoi(argv[3]);
    const int parallel = std::atoi(argv[4]);
    std::atomic<int> next{0};
    std::atomic<int> failed{0};
    std::atomic<int> busy{0};
    const auto start = Clock::now();
    // NAMES is one name, or several separated by commas: each caller thread takes its own (a
    // user is on line at one node at a time).
    std::vector<std::string> names;
    for (std::string_view rest = argv[5];;) {
      const std::size_t comma = rest.find(',');
      names.emplace_back(rest.substr(0, comma));
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < parallel; ++t) {
      const std::string name = names[static_cast<std::size_t>(t) % names.size()];
      threads.emplace_back([&, name] {
        while (next++ < calls) {
          Outcome outcome = Outcome::Busy;
          while ((outcome = ShortCall(port, name, argv[6])) == Outcome::Busy) {
            ++busy;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
          }
          if (outcome == Outcome::Failed) ++failed;
        }
      });
    }
    for (std::thread& t : threads) t.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("short calls: %d in %.2f s, %.1f calls/s with %d at a time (%d failed, %d "
                "busy answers while a node was still saving)\n",
                calls, seconds, calls / seconds, parallel, failed.load(), busy.load());
    return failed.load() == 0 ? 0 : 1;
  }
  if ((mode == "echo" || mode == "webecho") && argc == 7) {
    TestCaller caller;
    const int port = std::atoi(argv[2]);
    const bool web = mode == "webecho";
    if (!(web ? caller.ConnectWeb(port) == 101 : caller.Connect(port))) return 1;
    if (!caller.WaitFor("Change it")) return 1;
    caller.Send("n");
    if (!caller.WaitFor("Your name: ")) return 1;
    caller.Send(std::string(argv[4]) + "\r");
    if (!caller.WaitFor("Password: ")) return 1;
    caller.Send(std::string(argv[5]) + "\r");
    if (!caller.WaitFor("Your choice: ")) return 1;
    // The bench board's E entry runs LOGVIEW BFWD, whose second question is a line prompt for
    // line numbers: a digit is echoed, a backspace erases it (BS, blank, BS).
    const int keys = std::atoi(argv[3]);
    caller.Send("e");
    if (!caller.WaitFor("All logins")) return 1;
    caller.Send("\r");
    if (!caller.WaitFor("(0 for all) ?")) return 1;
    std::vector<double> micros;
    for (int i = 0; i < keys; ++i) {
      caller.Mark();
      const bool erase = i % 2 == 1;
      const auto start = Clock::now();
      caller.Send(erase ? "\b" : "1");
      if (!caller.WaitFor(erase ? "\b \b" : "1", 5000)) return 1;
      micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    Report(micros, web ? "bbshost echo over the web line" : "bbshost echo");
    if (!TypedAheadLine(caller, "\b", "\b \b", "bbshost")) return 1;
    // With a web line, the listener's first child is the web line's process.
    for (const int pid : Children(std::atoi(argv[6]))) {
      std::printf("child process %d: peak resident memory %ld KiB\n", pid, PeakKiB(pid));
    }
    caller.Close();
    return 0;
  }
  if (mode == "webcallers" && argc == 5) {
    const int port = std::atoi(argv[2]);
    const std::vector<int> children = Children(std::atoi(argv[4]));
    if (children.empty()) return 1;
    const int web = children.front();  // the listener's first child is the web line's process
    for (std::string_view rest = argv[3]; !rest.empty();) {
      const std::size_t comma = rest.find(',');
      const int count = std::atoi(std::string(rest.substr(0, comma)).c_str());
      rest.remove_prefix(comma == std::string_view::npos ? rest.size() : comma + 1);
      std::vector<std::unique_ptr<TestCaller>> callers;
      for (int i = 0; i < count; ++i) {
        callers.push_back(std::make_unique<TestCaller>());
        if (callers.back()->ConnectWeb(port) != 101) return 1;
      }
      for (auto& caller : callers) {
        if (!caller->WaitFor("Change it", 60000)) return 1;
      }
      std::printf("web line's process with %d callers: resident %ld KiB, peak %ld KiB\n", count,
                  MemoryKiB(web, "VmRSS:"), PeakKiB(web));
      for (auto& caller : callers) caller->Close();
      // The nodes end their calls before the next count comes.
      std::this_thread::sleep_for(std::chrono::seconds(2));
    }
    return 0;
  }
  if (mode == "rawecho" && argc == 4) {
    TestCaller caller("");
    if (!caller.Connect(std::atoi(argv[2]))) return 1;
    std::vector<double> micros;
    for (int i = 0; i < std::atoi(argv[3]); ++i) {
      caller.Mark();
      const bool erase = i % 2 == 1;
      const auto start = Clock::now();
      caller.Send(erase ? "\b \b" : "1");
      if (!caller.WaitFor(erase ? "\b \b" : "1", 5000)) return 1;
      micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    Report(micros, "socat echo");
    if (!TypedAheadLine(caller, "\b \b", "\b \b", "socat")) return 1;
    return 0;
  }
  std::fprintf(stderr, "usage: see the comment at the top of listen_bench.cpp\n");
  return 1;
}
