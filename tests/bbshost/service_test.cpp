// bbshost as a service: sockets handed over by systemd-socket-activate with callers over IPv4
// and IPv6 loopback, readiness and stopping reported on a notify socket, the shipped units
// verified, --check on the sample board and on broken boards, SIGHUP with a call on line.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "board_fixture.h"
#include "listener_process.h"
#include "test_caller.h"
#include "text_match.h"

namespace {

using namespace std::string_literals;

constexpr char kMenus[] =
    "[Menu MAIN]\n"
    "Title=First menu\n"
    "Entry=U | Probe the user | module HOSTPROBE USER\n"
    "Entry=G | Goodbye        | logoff\n";

// Whether a socket of `family` binds `address` on `port` (0: any); the port it got, or 0.
int Bindable(int family, const char* address, int port) {
  const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_storage where{};
  socklen_t length = 0;
  if (family == AF_INET) {
    auto* in = reinterpret_cast<sockaddr_in*>(&where);
    in->sin_family = AF_INET;
    in->sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, address, &in->sin_addr);
    length = sizeof *in;
  } else {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&where);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET6, address, &in6->sin6_addr);
    length = sizeof *in6;
  }
  int got = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&where), length) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&where), &length) == 0) {
    got = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&where)->sin_port
                                  : reinterpret_cast<sockaddr_in6*>(&where)->sin6_port);
  }
  ::close(fd);
  return got;
}

bool HaveIpv6Loopback() { return Bindable(AF_INET6, "::1", 0) != 0; }

// Waits for a process to end; its exit status, or -1 (killed) after `seconds`.
int WaitExit(pid_t pid, int seconds = 30) { return WaitProcessExit(pid, seconds); }

// A datagram socket standing in for the service manager's notify socket.
class NotifySocket {
 public:
  explicit NotifySocket(const std::string& path) : path_(path) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un where{};
    where.sun_family = AF_UNIX;
    std::snprintf(where.sun_path, sizeof where.sun_path, "%s", path.c_str());
    bound_ = fd_ >= 0 && path.size() < sizeof where.sun_path &&
             ::bind(fd_, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0;
  }
  ~NotifySocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  NotifySocket(const NotifySocket&) = delete;
  NotifySocket& operator=(const NotifySocket&) = delete;
  [[nodiscard]] bool bound() const { return bound_; }
  // Reads messages until one starts with `prefix`; that message, or "" after the time-out.
  std::string WaitFor(const std::string& prefix, int timeoutMs = 20000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd poller{fd_, POLLIN, 0};
      if (::poll(&poller, 1, 100) != 1) continue;
      char buffer[1024];
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) continue;
      std::string message(buffer, static_cast<std::size_t>(n));
      if (message.rfind(prefix, 0) == 0) return message;
    }
    return "";
  }

 private:
  std::string path_;
  int fd_ = -1;
  bool bound_ = false;
};

class Service : public ::testing::Test {
 protected:
  void SetUp() override {
    board_.Write("BOARD.INI", board_.Read("BOARD.INI") + "NewUserLevel=10\n");
    board_.Write("MENUS.INI", kMenus);
  }
  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      WaitExit(pid_);
    }
  }
  bool LogIn(TestCaller& caller, const char* address, const std::string& name,
             const std::string& password) {
    return caller.Connect(address, port_) && caller.LogIn(name, password);
  }
  // bbshost --board BOARD under systemd-socket-activate on 127.0.0.1 and ::1 (one port), both
  // sockets named telnet, with NOTIFY_SOCKET set; true once the activator listens. bbshost
  // itself starts at the first connection.
  bool Activate(const std::string& notifyPath) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      port_ = Bindable(AF_INET, "127.0.0.1", 0);
      if (port_ == 0 || Bindable(AF_INET6, "::1", port_) == 0) continue;
      const std::string err = board_.root() + "/activate.err";
      const std::string v4 = "127.0.0.1:" + std::to_string(port_);
      const std::string v6 = "[::1]:" + std::to_string(port_);
      const std::string notify = "NOTIFY_SOCKET=" + notifyPath;
      const pid_t pid = ::fork();
      if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(errFd, 2);
        ::execl(SOCKET_ACTIVATE, SOCKET_ACTIVATE, "-l", v4.c_str(), "-l", v6.c_str(),
                "--fdname=telnet:telnet", "-E", notify.c_str(), "-E", "ASAN_OPTIONS", "-E",
                "UBSAN_OPTIONS", BBSHOST_BIN, "--board", board_.board().c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
      }
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
      while (std::chrono::steady_clock::now() < deadline) {
        if (Has(board_.Read(err), "Listening on " + v6)) {
          pid_ = pid;
          return true;
        }
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) break;  // the port was taken meanwhile
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      if (pid_ != pid) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
      }
    }
    return false;
  }

  FixtureBoard board_;
  pid_t pid_ = 0;
  int port_ = 0;
};

// The sockets systemd-socket-activate makes serve callers over IPv6 and IPv4 at once; each
// caller's address is logged in its usual form; readiness, a reload and the stop are reported.
TEST_F(Service, HandedOverSocketsServeCallersOverBothStacksAndTheStateIsReported) {
  if (!HaveIpv6Loopback()) GTEST_SKIP() << "::1 can't be bound here";
  NotifySocket notify(board_.root() + "/notify");
  ASSERT_TRUE(notify.bound());
  ASSERT_TRUE(Activate(board_.root() + "/notify")) << board_.Read(board_.root() + "/activate.err");
  TestCaller six;
  ASSERT_TRUE(LogIn(six, "::1", "Ann Lee", "ann-pass")) << six.text();
  const std::string where = "127.0.0.1:" + std::to_string(port_) + ", [::1]:" + std::to_string(port_);
  EXPECT_EQ(notify.WaitFor("READY=1"), "READY=1\nSTATUS=callers on " + where);
  TestCaller four;
  ASSERT_TRUE(LogIn(four, "127.0.0.1", "Sam Sysop", "sam-pass")) << four.text();
  const std::string err = board_.Read(board_.root() + "/activate.err");
  EXPECT_TRUE(Has(err, "listening on " + where + ", nodes 1-")) << err;
  EXPECT_TRUE(Has(err, "Connection from [::1]:")) << err;
  EXPECT_TRUE(Has(err, "Connection from 127.0.0.1:")) << err;

  ::kill(pid_, SIGHUP);
  EXPECT_TRUE(notify.WaitFor("RELOADING=1\nMONOTONIC_USEC=").size() > 0);
  EXPECT_EQ(notify.WaitFor("READY=1"), "READY=1\nSTATUS=callers on " + where);
  ::kill(pid_, SIGTERM);
  EXPECT_EQ(notify.WaitFor("STOPPING=1"), "STOPPING=1");
  EXPECT_EQ(WaitExit(pid_), 0);
  pid_ = 0;
  EXPECT_TRUE(six.WaitClosed());
  EXPECT_TRUE(four.WaitClosed());
}

// A socket handed over under a name that is no kind of line stops the start: no caller is
// served a protocol the socket was not meant for.
TEST_F(Service, ASocketHandedOverUnderAnUnknownNameStopsTheStart) {
  port_ = Bindable(AF_INET, "127.0.0.1", 0);
  ASSERT_NE(port_, 0);
  const std::string err = board_.root() + "/activate.err";
  const std::string v4 = "127.0.0.1:" + std::to_string(port_);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(errFd, 2);
    ::execl(SOCKET_ACTIVATE, SOCKET_ACTIVATE, "-l", v4.c_str(), "--fdname=gopher", "-E",
            "ASAN_OPTIONS", BBSHOST_BIN, "--board", board_.board().c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  TestCaller caller;
  bool connected = false;
  for (int i = 0; i < 500 && !connected; ++i) {
    connected = caller.Connect("127.0.0.1", port_);
    if (!connected) {
      caller.Close();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ASSERT_TRUE(connected);
  EXPECT_EQ(WaitExit(pid), 1);
  EXPECT_TRUE(Has(board_.Read(err),
                  "bbshost: a socket was handed over as \"gopher\"; the names of listening "
                  "sockets are telnet, ssh, web\n"))
      << board_.Read(err);
}

// The listener's own sockets: a port alone is loopback on both stacks, one port for both, and
// an address taken twice is refused with its name.
TEST_F(Service, APortAloneListensOnBothLoopbacksAndATakenAddressIsNamed) {
  if (!HaveIpv6Loopback()) GTEST_SKIP() << "::1 can't be bound here";
  const std::string err = board_.root() + "/listen.err";
  pid_ = SpawnListener(BBSHOST_BIN, board_.board(), err);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::string text;
  while (std::chrono::steady_clock::now() < deadline && !Has(text, "nodes 1-")) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    text = board_.Read(err);
  }
  const auto at = text.find("listening on 127.0.0.1:");
  ASSERT_NE(at, std::string::npos) << text;
  port_ = std::atoi(text.c_str() + at + std::strlen("listening on 127.0.0.1:"));
  EXPECT_TRUE(Has(text, "listening on 127.0.0.1:" + std::to_string(port_) + ", [::1]:" +
                            std::to_string(port_) + ", nodes 1-"))
      << text;
  TestCaller caller;
  ASSERT_TRUE(LogIn(caller, "::1", "Ann Lee", "ann-pass")) << caller.text();

  // A second board on an address the first one holds.
  FixtureBoard other;
  other.Write("MENUS.INI", kMenus);
  const RunResult taken = other.Run("--listen '[::1]:" + std::to_string(port_) + "'", "");
  EXPECT_EQ(taken.exitCode, 1);
  EXPECT_TRUE(Has(taken.err, "bbshost: can't listen on [::1]:" + std::to_string(port_) +
                                 " - Address already in use\n"))
      << taken.err;
  const RunResult bad = other.Run("--listen ::1:23", "");
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_TRUE(Has(bad.err, "bbshost: --listen takes PORT, ADDR:PORT, [IPV6-ADDR]:PORT or "
                           "HOST:PORT, not ::1:23\n"))
      << bad.err;
}

// The shipped units as systemd reads them: no error and no warning (the service's program is
// the build tree's bbshost, which must exist for the check).
TEST(ServiceUnits, SystemdAnalyzeVerifyFindsNothing) {
  const std::string command = std::string(SYSTEMD_ANALYZE) + " verify --man=no " + UNIT_DIR +
                              "/corvane-bbs.service " + UNIT_DIR + "/corvane-bbs.socket " + UNIT_DIR +
                              "/corvane-bbs-ssh.socket 2>&1";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  const int status = ::pclose(pipe);
  EXPECT_EQ(WEXITSTATUS(status), 0) << out;
  EXPECT_EQ(out, "");
}

}  // namespace
