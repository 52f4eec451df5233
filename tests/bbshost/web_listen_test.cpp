// bbshost --listen-web end to end: the program on a fixture board, callers through the tests'
// telnet client in WebSocket frames over loopback, the page and /status.json through plain HTTP
// requests, bad and huge frames, a flood, and sixteen web callers at once.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "board_fixture.h"
#include "listener_process.h"
#include "test_caller.h"

namespace {

constexpr char kMenus[] =
    "[Menu MAIN]\n"
    "Title=Web menu\n"
    "Entry=R | Screen rows      | module HOSTPROBE ROWS\n"
    "Entry=B | Blocks and boxes | module HOSTPROBE BLOCKS\n"
    "Entry=G | Goodbye          | logoff\n";

// What HOSTPROBE BLOCKS draws below its rows of blocks, as UTF-8: half blocks and shades, then
// the double-lined box.
const std::string kBlocksTail = "\u2580\u2584\u2580\u2584\u2591\u2592\u2593";
const std::string kBoxTop = "\u2554\u2550\u2550\u2550\u2557";

int PortAfter(const std::string& text, const std::string& before, const std::string& after) {
  for (std::size_t at = text.find(before); at != std::string::npos;
       at = text.find(before, at + 1)) {
    const std::size_t digits = at + before.size();
    const std::size_t end = text.find_first_not_of("0123456789", digits);
    if (end != digits && text.compare(end, after.size(), after) == 0) {
      return std::atoi(text.c_str() + digits);
    }
  }
  return 0;
}

// HTTP requests on one loopback connection, each sent once the answer before it is whole: the
// answers, each read to the end of its body (Content-Length) or until the server closes.
std::string HttpRequests(int port, const std::vector<std::string>& requests) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string out;
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    if (fd >= 0) ::close(fd);
    return out;
  }
  std::string all;
  for (const std::string& request : requests) {
  all += out;
  out.clear();
  (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd poller{fd, POLLIN, 0};
    if (::poll(&poller, 1, 200) != 1) continue;
    char buffer[65536];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
    const auto end = out.find("\r\n\r\n");
    const auto length = out.find("content-length: ");
    if (end != std::string::npos && length != std::string::npos && length < end &&
        out.size() >= end + 4 + std::stoul(out.substr(length + 16))) {
      break;
    }
  }
  }
  ::close(fd);
  return all + out;
}

std::string HttpRequest(int port, const std::string& request) { return HttpRequests(port, {request}); }

std::string Get(int port, const std::string& path) {
  return HttpRequest(port, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                               "\r\nConnection: close\r\n\r\n");
}

// The text without its CSI sequences (the colours between the blocks).
std::string WithoutSequences(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      i += 2;
      while (i < text.size() && !(text[i] >= 0x40 && text[i] <= 0x7E)) ++i;
      continue;
    }
    out += text[i];
  }
  return out;
}

int StatusCode(const std::string& response) {
  return response.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(response.c_str() + 9) : 0;
}

// On a line just opened: keeps the terminal as detected and registers `name`; true at the menu.
bool Register(TestCaller& caller, const std::string& name, const std::string& password) {
  if (!caller.WaitFor("Change it", 60000)) return false;
  caller.Send("n");
  if (!caller.WaitFor("Your name: ", 30000)) return false;
  caller.Send(name + "\r");
  if (!caller.WaitFor("Register as a new user", 30000)) return false;
  caller.Send("y");
  if (!caller.WaitFor("Choose a password", 30000)) return false;
  caller.Send(password + "\r");
  if (!caller.WaitFor("once more", 30000)) return false;
  caller.Send(password + "\r");
  return caller.WaitFor("Your choice: ", 60000);
}

class WebLine : public ::testing::Test {
 protected:
  void Start(const std::string& settings = "", const std::vector<std::string>& extra = {}) {
    // Every caller of these tests comes from 127.0.0.1: no limit on an address unless a test sets one.
    const std::string perAddress =
        settings.find("NodesPerAddress=") == std::string::npos ? "NodesPerAddress=0\n" : "";
    board_.Write("BOARD.INI",
                 board_.Read("BOARD.INI") + "NewUserLevel=10\n" + perAddress + settings);
    board_.Write("MENUS.INI", kMenus);
    err_ = board_.root() + "/listen.err";
    std::vector<std::string> args = {"--listen", "0", "--listen-web", "0", "--web-root", WEB_ROOT};
    args.insert(args.end(), extra.begin(), extra.end());
    pid_ = SpawnListenerWith(BBSHOST_BIN, board_.board(), err_, args);
    ASSERT_GT(pid_, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string err = board_.Read(err_);
      if (err.find("listening on") != std::string::npos) {
        telnetPort_ = PortAfter(err, "listening on 127.0.0.1:", ",");
        webPort_ = PortAfter(err, "127.0.0.1:", " (web)");
        ASSERT_GT(telnetPort_, 0) << err;
        ASSERT_GT(webPort_, 0) << err;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    FAIL() << "the listener did not start: " << board_.Read(err_);
  }
  int Stop() {
    if (pid_ <= 0) return -1;  // stopped already: kill(0) would reach the whole process group
    const int status = StopListener(pid_);
    pid_ = 0;
    return status;
  }
  void TearDown() override { Stop(); }

  // Waits until /status.json holds `text`; the last body read.
  std::string StatusWith(const std::string& text, int timeoutMs = 15000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string body;
    do {
      const std::string response = Get(webPort_, "/status.json");
      body = response.substr(std::min(response.size(), response.find("\r\n\r\n") + 4));
      if (body.find(text) != std::string::npos) return body;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < deadline);
    return body;
  }

  FixtureBoard board_;
  std::string err_;
  pid_t pid_ = 0;
  int telnetPort_ = 0;
  int webPort_ = 0;
};

// The WebSocket line is a caller's line like telnet: login, menu, a module that follows the
// window's size, logoff, the caller log; /status.json shows the call while it is on.
TEST_F(WebLine, CallerLogsInRunsAModuleThatFollowsTheWindowAndTheStatusShowsTheCall) {
  Start();
  TestCaller caller;
  ASSERT_EQ(caller.ConnectWeb(webPort_), 101);
  // A new user's screen length follows the window (a length the user chose would stay).
  ASSERT_TRUE(Register(caller, "Web Newcomer", "new-secret")) << caller.text();
  EXPECT_NE(caller.text().find("Web menu"), std::string::npos);
  caller.Send("R");
  ASSERT_TRUE(caller.WaitFor("rows 24\r\n")) << caller.text();

  const std::string during = StatusWith("\"doing\":\"HOSTPROBE ROWS\"");
  EXPECT_NE(during.find("{\"node\":1,\"state\":\"on\",\"user\":\"Web Newcomer\",\"since\":\""),
            std::string::npos)
      << during;
  EXPECT_NE(during.find("\"doing\":\"HOSTPROBE ROWS\""), std::string::npos) << during;
  EXPECT_NE(during.find("{\"node\":2,\"state\":\"free\"}"), std::string::npos) << during;
  EXPECT_EQ(during.find("\"name\":\"Web Newcomer\""), std::string::npos) << "no call logged yet";

  caller.Mark();
  caller.SetWindowSize(80, 18);
  // The host looks at the window as it waits for a key: the module sees the new size from the
  // wait after the one the change came in.
  caller.Send(" ");
  caller.Send(" ");
  ASSERT_TRUE(caller.WaitFor("rows 18\r\n")) << caller.text();
  caller.Send("q");
  ASSERT_TRUE(caller.WaitFor("Your choice: "));
  caller.Send("G");
  ASSERT_TRUE(caller.WaitClosed()) << caller.text();
  EXPECT_EQ(caller.closeCode(), 1000);

  const std::string after = StatusWith("\"name\":\"Web Newcomer\"");
  EXPECT_NE(after.find("\"lastCallers\":[{\"name\":\"Web Newcomer\",\"node\":1,\"date\":\""),
            std::string::npos)
      << after;
  EXPECT_NE(after.find("{\"node\":1,\"state\":\"free\"}"), std::string::npos) << after;
  EXPECT_EQ(Stop(), 0);
}

// The socket inode of the TCP connection between 127.0.0.1:`localPort` and 127.0.0.1:`remotePort`
// (the listening socket on `localPort` with remotePort 0), from /proc/net/tcp; 0 when none.
unsigned long TcpInode(int localPort, int remotePort) {
  char local[32];
  char remote[32];
  std::snprintf(local, sizeof local, "0100007F:%04X", localPort);
  std::snprintf(remote, sizeof remote, "0100007F:%04X", remotePort);
  std::ifstream table("/proc/net/tcp");
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, from, to, state, queues, timer, retransmits, uid, timeout;
    unsigned long inode = 0;
    fields >> slot >> from >> to >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    if (from == local && (remotePort == 0 ? state == "0A" : to == remote)) return inode;
  }
  return 0;
}

// The processes below `pid` (its children, theirs...) that hold the socket `inode`.
std::vector<int> Holders(int pid, unsigned long inode) {
  std::vector<int> out;
  std::vector<int> todo = {pid};
  const std::string name = "socket:[" + std::to_string(inode) + "]";
  while (!todo.empty()) {
    const int at = todo.back();
    todo.pop_back();
    std::ifstream children("/proc/" + std::to_string(at) + "/task/" + std::to_string(at) +
                           "/children");
    for (int child = 0; children >> child;) todo.push_back(child);
    const std::string fds = "/proc/" + std::to_string(at) + "/fd";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(fds, error)) {
      std::error_code readError;
      if (std::filesystem::read_symlink(entry.path(), readError).string() == name) {
        out.push_back(at);
        break;
      }
    }
  }
  return out;
}

// On plain HTTP the caller's own socket goes to its node once the handshake is done: one process
// holds it, and not the web line's (the one that holds the listening socket), so that keys and
// echoes cross no other process. The node answers a ping with a pong as it frames the line.
TEST_F(WebLine, TheCallersSocketIsHeldByItsNodeAloneWhichAnswersPings) {
  Start();
  TestCaller caller;
  ASSERT_EQ(caller.ConnectWeb(webPort_), 101);
  ASSERT_TRUE(caller.WaitFor("Change it")) << caller.text();
  sockaddr_in self{};
  socklen_t length = sizeof self;
  ASSERT_EQ(::getsockname(caller.fd(), reinterpret_cast<sockaddr*>(&self), &length), 0);
  const unsigned long connection = TcpInode(webPort_, ntohs(self.sin_port));
  const unsigned long listening = TcpInode(webPort_, 0);
  ASSERT_NE(connection, 0u);
  ASSERT_NE(listening, 0u);
  // The web line's process lets go of the socket as it hands it on: wait for that.
  std::vector<int> holders;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  do {
    holders = Holders(pid_, connection);
    if (holders.size() == 1) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < deadline);
  ASSERT_EQ(holders.size(), 1u);
  const std::vector<int> web = Holders(pid_, listening);
  ASSERT_EQ(web.size(), 1u);
  EXPECT_NE(holders.front(), web.front()) << "the web line's process still holds the caller";
  EXPECT_NE(holders.front(), pid_);

  caller.SendFrame(9, "are you there");
  caller.Send("n");
  ASSERT_TRUE(caller.WaitFor("Your name: ")) << caller.text();
  EXPECT_EQ(caller.lastPong(), "are you there");
  caller.Send("Ann Lee\r");
  EXPECT_TRUE(caller.WaitFor("Password: ")) << caller.text();
}

// A client may send as soon as it has the handshake's answer: a frame sent at once, before the
// caller's socket has moved to its node, is not lost or refused, round after round.
TEST_F(WebLine, AFrameSentAtOnceAfterTheAnswerReachesTheNode) {
  Start();
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    TestCaller caller;
    ASSERT_EQ(caller.ConnectWeb(webPort_), 101);
    caller.SendFrame(9, "early");
    ASSERT_TRUE(caller.WaitFor("Change it")) << caller.text();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (caller.lastPong() != "early" && std::chrono::steady_clock::now() < deadline) {
      (void)caller.WaitFor("\x01(reads what came)", 50);
    }
    EXPECT_EQ(caller.lastPong(), "early") << caller.text();
  }
}

// With WhoHidesSysop=1 the status leaves the sysop out, on line and among the last callers.
TEST_F(WebLine, TheStatusLeavesTheSysopOutWhenTheWhoListDoes) {
  Start("WhoHidesSysop=1\n");
  for (const auto& [name, password] : {std::pair{"Sam Sysop", "sam-pass"}, {"Ann Lee", "ann-pass"}}) {
    TestCaller caller;
    ASSERT_EQ(caller.ConnectWeb(webPort_), 101);
    ASSERT_TRUE(caller.LogIn(name, password)) << caller.text();
    const std::string on = StatusWith("\"state\":\"on\"", 3000);
    if (std::string(name) == "Sam Sysop") {
      EXPECT_EQ(on.find("Sam Sysop"), std::string::npos) << on;
      EXPECT_EQ(on.find("{\"node\":1,"), std::string::npos) << on;
    } else {
      EXPECT_NE(on.find("\"user\":\"Ann Lee\""), std::string::npos) << on;
    }
    caller.Send("G");
    ASSERT_TRUE(caller.WaitClosed());
  }
  const std::string after = StatusWith("\"name\":\"Ann Lee\"");
  EXPECT_NE(after.find("\"name\":\"Ann Lee\""), std::string::npos) << after;
  EXPECT_EQ(after.find("Sam Sysop"), std::string::npos) << after;
  EXPECT_NE(board_.Read("BINLOG.CV").find("Sam Sysop"), std::string::npos) << "the call is logged";
}

// Web callers meet the listener's defences as telnet callers do: with one node an address, a
// second call from the same address, by either line, is refused.
TEST_F(WebLine, WebAndTelnetCallersShareTheLimitOfNodesAnAddress) {
  Start("NodesPerAddress=1\n");
  TestCaller web;
  ASSERT_EQ(web.ConnectWeb(webPort_), 101);
  ASSERT_TRUE(web.WaitFor("Change it"));
  TestCaller second;
  ASSERT_EQ(second.ConnectWeb(webPort_), 101);
  EXPECT_TRUE(second.WaitFor("Too many calls from your address")) << second.text();
  EXPECT_TRUE(second.WaitClosed());
  TestCaller telnet;
  ASSERT_TRUE(telnet.Connect(telnetPort_));
  EXPECT_TRUE(telnet.WaitFor("Too many calls from your address")) << telnet.text();
  web.Close();
  const std::string free = StatusWith("{\"node\":1,\"state\":\"free\"}");
  ASSERT_NE(free.find("{\"node\":1,\"state\":\"free\"}"), std::string::npos) << free;
  TestCaller after;
  ASSERT_TRUE(after.Connect(telnetPort_));
  EXPECT_TRUE(after.WaitFor("Change it")) << after.text();
}

// The page and its assets come from the web folder, and no request reaches a file outside it.
TEST_F(WebLine, ServesThePageAndItsAssetsAndNothingOutsideTheFolder) {
  Start();
  struct Case {
    const char* path;
    int code;
    const char* type;  // for a 200
  };
  const Case cases[] = {
      {"/", 200, "text/html"},
      {"/index.html", 200, "text/html"},
      {"/xterm.js", 200, "javascript"},
      {"/addon-webgl.js", 200, "javascript"},
      {"/terminal.js", 200, "javascript"},
      {"/xterm.css", 200, "text/css"},
      {"/status.json", 200, "application/json"},
      {"/missing.html", 404, nullptr},
      {"/../../../../etc/passwd", 404, nullptr},
      {"/%2e%2e/%2e%2e/%2e%2e/%2e%2e/etc/passwd", 404, nullptr},
      {"/..%2f..%2f..%2f..%2fetc%2fpasswd", 404, nullptr},
      {"/status.json/../../../../etc/passwd", 404, nullptr},
  };
  for (const Case& c : cases) {
    const std::string response = Get(webPort_, c.path);
    const int code = StatusCode(response);
    if (c.code == 200) {
      EXPECT_EQ(code, 200) << c.path << "\n" << response.substr(0, 300);
      const std::string headers = response.substr(0, response.find("\r\n\r\n"));
      EXPECT_NE(headers.find(c.type), std::string::npos) << c.path << "\n" << headers;
    } else {
      EXPECT_GE(code, 400) << c.path << "\n" << response.substr(0, 300);
    }
    EXPECT_EQ(response.find("root:"), std::string::npos) << c.path;
  }
  EXPECT_NE(Get(webPort_, "/").find("terminal.js"), std::string::npos);
  // A missing file's answer leaves the connection fit for the next request (a browser asks for
  // its icon, then loads the page again on the same connection).
  const std::string host = "Host: 127.0.0.1:" + std::to_string(webPort_) + "\r\n";
  const std::string both = HttpRequests(
      webPort_, {"GET /favicon.ico HTTP/1.1\r\n" + host + "\r\n",
                 "GET / HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n"});
  EXPECT_EQ(StatusCode(both), 404) << both;
  const auto second = both.find("HTTP/1.1 ", 1);
  ASSERT_NE(second, std::string::npos) << both;
  EXPECT_EQ(StatusCode(both.substr(second)), 200) << both;
  EXPECT_NE(both.find("terminal.js", second), std::string::npos);
  // The status is for any page to read, and never kept by a cache.
  const std::string status = Get(webPort_, "/status.json");
  EXPECT_NE(status.find("access-control-allow-origin: *"), std::string::npos) << status;
  EXPECT_NE(status.find("no-store"), std::string::npos) << status;
}

// The line opens at /ws only, and a browser's page only from the board's own origin or one the
// sysop named; a client that gives no origin (no browser) is taken.
TEST_F(WebLine, HandshakeWantsTheLinesPathAndAnOriginOfTheBoard) {
  Start("", {"--web-origin", "https://bbs.example"});
  const std::string own = "http://127.0.0.1:" + std::to_string(webPort_);
  struct Case {
    std::string origin;
    std::string path;
    bool open;
  };
  const Case cases[] = {
      {"", "/ws", true},
      {own, "/ws", true},
      {"https://127.0.0.1:" + std::to_string(webPort_), "/ws", true},
      {"https://bbs.example", "/ws", true},
      {"http://evil.example", "/ws", false},
      {"http://127.0.0.1:1", "/ws", false},
      {"null", "/ws", false},
      {"", "/other", false},
      {"", "/", false},
  };
  for (const Case& c : cases) {
    TestCaller caller;
    const int code = caller.ConnectWeb(webPort_, c.origin, c.path);
    if (c.open) {
      EXPECT_EQ(code, 101) << c.origin << " " << c.path;
      EXPECT_TRUE(caller.WaitFor("Change it")) << c.origin;
    } else {
      EXPECT_NE(code, 101) << c.origin << " " << c.path;
    }
  }
}

// Frames the line does not take close the connection; the node's call ends with it, and the
// listener serves the next caller.
TEST_F(WebLine, BadFramesCloseTheConnectionAndTheBoardServesOn) {
  Start();
  const std::string big(70 * 1024, 'x');
  struct Case {
    const char* what;
    std::function<void(TestCaller&)> send;
    int code;  // the close code the server gives, 0 for any (or none)
  };
  const Case cases[] = {
      {"reserved bits", [](TestCaller& c) { c.SendFrame(2, "n", true, true, 4); }, 0},
      {"unknown opcode", [](TestCaller& c) { c.SendFrame(3, "n"); }, 0},
      {"text frame", [](TestCaller& c) { c.SendFrame(1, "n"); }, 1003},
      {"frame claiming 1 GiB", [](TestCaller& c) { c.SendFrame(2, "nnnn", true, true, 0, 1LL << 30); },
       1009},
      {"one frame over the bound", [&](TestCaller& c) { c.SendFrame(2, big); }, 1009},
      {"message over the bound in fragments",
       [&](TestCaller& c) {
         const std::string part(16 * 1024, 'z');
         c.SendFrame(2, part, false);
         for (int i = 0; i < 4; ++i) c.SendFrame(0, part, false);
         c.SendFrame(0, part, true);
       },
       1009},
      {"frames after the close",
       [](TestCaller& c) {
         c.SendFrame(8, std::string("\x03\xE8", 2));
         c.SendFrame(2, "n");
         c.SendFrame(2, "Ann Lee\r");
       },
       1000},
  };
  for (const Case& c : cases) {
    TestCaller caller;
    ASSERT_EQ(caller.ConnectWeb(webPort_), 101) << c.what;
    ASSERT_TRUE(caller.WaitFor("Change it")) << c.what;
    c.send(caller);
    EXPECT_TRUE(caller.WaitClosed()) << c.what;
    if (c.code != 0) {
      EXPECT_EQ(caller.closeCode(), c.code) << c.what;
    }
    EXPECT_EQ(caller.text().find("Your name"), std::string::npos) << c.what;
  }
  // Every node is free again, and a caller gets the whole way in.
  const std::string status = StatusWith("{\"node\":1,\"state\":\"free\"}");
  EXPECT_NE(status.find("{\"node\":1,\"state\":\"free\"}"), std::string::npos) << status;
  TestCaller caller;
  ASSERT_EQ(caller.ConnectWeb(webPort_), 101);
  EXPECT_TRUE(caller.LogIn("Ann Lee", "ann-pass")) << caller.text();
}

// A caller who floods the line is held back by the relay's bounds: another web caller's call and
// a telnet caller's go on as ever, and the flood's call ends when its caller hangs up.
TEST_F(WebLine, AFloodIsHeldBackWhileOtherCallsGoOn) {
  Start();
  TestCaller flood;
  ASSERT_EQ(flood.ConnectWeb(webPort_), 101);
  ASSERT_TRUE(flood.WaitFor("Change it"));
  std::atomic<bool> done{false};
  std::thread flooder([&] {
    const std::string chunk(8 * 1024, 'z');
    while (!done) flood.SendFrame(2, chunk);
  });
  TestCaller web;
  ASSERT_EQ(web.ConnectWeb(webPort_), 101);
  EXPECT_TRUE(web.LogIn("Ann Lee", "ann-pass")) << web.text();
  web.Send("B");
  EXPECT_TRUE(web.WaitFor("blocks drawn")) << web.text();
  EXPECT_NE(web.text().find(kBoxTop), std::string::npos);
  TestCaller telnet;
  ASSERT_TRUE(telnet.Connect(telnetPort_));
  EXPECT_TRUE(telnet.LogIn("Sam Sysop", "sam-pass")) << telnet.text();
  done = true;
  ::shutdown(flood.fd(), SHUT_RDWR);
  flooder.join();
  flood.Close();
  const std::string status = StatusWith("{\"node\":1,\"state\":\"free\"}", 30000);
  EXPECT_NE(status.find("{\"node\":1,\"state\":\"free\"}"), std::string::npos) << status;
}

// Sixteen callers on the web line at once, each a new user: every one gets the whole of its
// screens, and the caller log holds every call.
TEST_F(WebLine, SixteenWebCallersAtOnceLoseNothing) {
  constexpr int kCallers = 16;
  // Sixteen new names at once from one address are no attack here.
  Start("Nodes=16\nBanFailures=0\nLoginDelayMs=20\nLoginDelayMaxMs=100\n");
  std::vector<std::string> failures(kCallers);
  std::vector<std::thread> threads;
  for (int i = 0; i < kCallers; ++i) {
    threads.emplace_back([&, i] {
      TestCaller caller;
      const std::string name = "Web Caller " + std::string(1, static_cast<char>('A' + i));
      if (caller.ConnectWeb(webPort_) != 101) {
        failures[i] = "no line";
        return;
      }
      if (!Register(caller, name, "secret" + std::to_string(i))) {
        failures[i] = "login: " + caller.text();
        return;
      }
      caller.Mark();
      caller.Send("B");
      if (!caller.WaitFor("blocks drawn", 30000)) {
        failures[i] = "blocks: " + caller.text();
        return;
      }
      const std::string text = WithoutSequences(caller.text());
      // Both rows of blocks whole: 75 full blocks each, then the rest in order.
      std::string row;
      for (int b = 0; b < 75; ++b) row += "\u2588";
      const std::size_t first = text.find(row);
      if (first == std::string::npos || text.find(row, first + row.size()) == std::string::npos ||
          text.find(kBlocksTail) == std::string::npos || text.find(kBoxTop) == std::string::npos) {
        failures[i] = "screen incomplete: " + text;
        return;
      }
      caller.Send(" ");
      if (!caller.WaitFor("Your choice: ", 30000)) failures[i] = "menu after the blocks";
      caller.Send("G");
      if (!caller.WaitClosed(30000)) failures[i] = "did not end";
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < kCallers; ++i) EXPECT_EQ(failures[i], "") << "caller " << i;
  const std::string log = board_.Read("BINLOG.CV");
  int calls = 0;
  for (int i = 0; i < kCallers; ++i) {
    const std::string name = "Web Caller " + std::string(1, static_cast<char>('A' + i));
    calls += log.find(name + std::string(1, '\0')) != std::string::npos ? 1 : 0;
  }
  EXPECT_EQ(calls, kCallers);
  EXPECT_EQ(Stop(), 0);
}

// A web folder without the page stops the listener at the start with the reason.
TEST_F(WebLine, AMissingPageStopsTheListenerAtTheStart) {
  board_.Write("MENUS.INI", kMenus);
  const std::string err = board_.root() + "/missing.err";
  const pid_t pid = SpawnListenerWith(BBSHOST_BIN, board_.board(), err,
                                      {"--listen-web", "0", "--web-root", board_.root() + "/none"});
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
  EXPECT_NE(board_.Read(err).find("the web page is missing"), std::string::npos) << board_.Read(err);
}

}  // namespace
