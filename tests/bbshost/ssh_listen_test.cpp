// bbshost --listen-ssh end to end with Debian's OpenSSH client: the program on a fixture board
// (and on the sample board for the upload and the chat), callers through `ssh` and `sshpass` on
// loopback, the board's files and the activity log compared afterwards.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "board_fixture.h"
#include "ssh_caller.h"
#include "tests/support/tmux/tmux.h"
#include "text_match.h"

namespace {

using namespace std::string_literals;

constexpr std::size_t kCallerLogRecord = 200;
constexpr char kMenus[] =
    "[Menu MAIN]\n"
    "Title=Test menu\n"
    "Entry=P | Page through lines | module HOSTPROBE PAGE\n"
    "Entry=K | Add an SSH key     | sshkey\n"
    "Entry=G | Goodbye            | logoff\n";

bool HaveClients() {
  return std::system("command -v ssh >/dev/null 2>&1 && command -v sshpass >/dev/null 2>&1") == 0;
}

// The SSH port in the listener's start line ("127.0.0.1:PORT (ssh)"), 0 when there is none.
int SshPortIn(const std::string& text) {
  for (auto at = text.find("127.0.0.1:"); at != std::string::npos;
       at = text.find("127.0.0.1:", at + 1)) {
    const char* digits = text.c_str() + at + std::strlen("127.0.0.1:");
    char* end = nullptr;
    const long port = std::strtol(digits, &end, 10);
    if (std::strncmp(end, " (ssh)", 6) == 0) return static_cast<int>(port);
  }
  return 0;
}

// The fingerprint after `label` in the listener's standard error.
std::string FingerprintAfter(const std::string& err, const std::string& label) {
  const auto at = err.find(label);
  if (at == std::string::npos) return {};
  const auto start = at + label.size();
  return err.substr(start, err.find(' ', start) - start);
}

// A listener with SSH callers on a board, stopped (SIGTERM) at the end.
class SshListener {
 public:
  ~SshListener() { Stop(); }
  // Starts `bbshost --board BOARD --listen-ssh 0`; the SSH port, 0 when it did not start.
  int Start(const std::string& board, const std::string& errPath) {
    Spawn({BBSHOST_BIN, "--board", board, "--listen-ssh", "0"}, errPath);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
      if (const int port = SshPortIn(Err())) return port;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
  }
  // Starts bbshost --board BOARD under systemd-socket-activate with one socket on a free
  // loopback port named `fdName`; the port once the activator listens (bbshost itself starts
  // at the first connection), 0 when it did not.
  int StartActivated(const std::string& board, const std::string& errPath,
                     const std::string& fdName) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      const int port = FreePort();
      if (port == 0) continue;
      const std::string address = "127.0.0.1:" + std::to_string(port);
      Spawn({SOCKET_ACTIVATE, "-l", address, "--fdname=" + fdName, "-E", "ASAN_OPTIONS", "-E",
             "UBSAN_OPTIONS", BBSHOST_BIN, "--board", board},
            errPath);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
      while (std::chrono::steady_clock::now() < deadline) {
        if (Has(Err(), "Listening on " + address)) return port;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) break;  // the port was taken meanwhile
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      Stop();
    }
    return 0;
  }
  std::string Err() const {
    std::string text;
    if (std::FILE* in = std::fopen(err_.c_str(), "rb")) {
      char buffer[4096];
      std::size_t n = 0;
      while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) text.append(buffer, n);
      std::fclose(in);
    }
    return text;
  }
  // Stops the listener; its exit status (-1 when it had to be killed).
  int Stop() {
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
    pid_ = 0;
    return -1;
  }

 private:
  void Spawn(const std::vector<std::string>& words, const std::string& errPath) {
    err_ = errPath;
    pid_ = ::fork();
    if (pid_ == 0) {
      const int null = ::open("/dev/null", O_RDWR);
      const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(err, 2);
      std::vector<char*> argv;
      for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
  }
  // A loopback port no one listens on just now (the kernel's choice for port 0).
  static int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof where;
    int port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&where), &length) == 0) {
      port = ntohs(where.sin_port);
    }
    if (fd >= 0) ::close(fd);
    return port;
  }

  pid_t pid_ = 0;
  std::string err_;
};

class OverSsh : public ::testing::Test {
 protected:
  // The login defence's settings.
  [[nodiscard]] virtual std::string Defence() const { return "BanFailures=0\n"; }
  void SetUp() override {
    if (!HaveClients()) GTEST_SKIP() << "ssh or sshpass is not installed";
    board_.Write("BOARD.INI", board_.Read("BOARD.INI") +
                                  "NewUserLevel=10\nNodes=16\nNodesPerAddress=0\n"
                                  "LoginDelayMs=20\nLoginDelayMaxMs=100\n" + Defence());
    board_.Write("MENUS.INI", kMenus);
    knownHosts_ = board_.root() + "/known_hosts";
    port_ = listener_.Start(board_.board(), board_.root() + "/listen.err");
    ASSERT_NE(port_, 0) << listener_.Err();
  }
  // Ann Lee's call up to the first menu.
  bool LogIn(SshCaller& caller, const std::string& password = "ann-pass",
             const std::vector<std::string>& extra = {}) {
    if (!caller.Start(knownHosts_, port_, "Ann_Lee", password, extra)) return false;
    if (!caller.WaitFor("Change it [y/N]?")) return false;
    caller.Send("n");
    return caller.WaitFor("Your choice: ");
  }
  // A call as `new`: the sign-up of `name` with `password`, up to the first menu.
  bool SignUp(SshCaller& caller, const std::string& name, const std::string& password) {
    if (!caller.Start(knownHosts_, port_, "new", "")) return false;
    const std::pair<const char*, std::string> steps[] = {
        {"Change it [y/N]?", "n"},
        {"Your name: ", name + "\r"},
        {"Register as a new user [y/N]?", "y"},
        {"Choose a password", password + "\r"},
        {"once more", password + "\r"},
    };
    for (const auto& [question, answer] : steps) {
      if (!caller.WaitFor(question)) return false;
      caller.Send(answer);
    }
    return caller.WaitFor("Your choice: ");
  }
  // Runs ssh to the board with `options` and `user`, no sshpass, within 30 s.
  RunResult Ssh(const std::vector<std::string>& options, const std::string& user,
                const std::vector<std::string>& command = {}) {
    std::vector<std::string> args = {"30", "ssh", "-o", "BatchMode=yes"};
    for (const std::string& option : SshOptions(knownHosts_, port_)) args.push_back(option);
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(user + "@127.0.0.1");
    args.insert(args.end(), command.begin(), command.end());
    return testsupport::RunProgram("/usr/bin/timeout", args);
  }
  // Ann Lee's call with a wrong password at every prompt (OpenSSH's askpass), by `method`.
  RunResult WrongPasswords(const std::string& method) {
    const std::string askpass = board_.root() + "/askpass";
    board_.Write(askpass, "#!/bin/sh\necho wrong-pass\n");
    if (::chmod(askpass.c_str(), 0700) != 0) return {};
    std::vector<std::string> args = {"SSH_ASKPASS=" + askpass, "SSH_ASKPASS_REQUIRE=force",
                                     "DISPLAY=:0", "timeout", "30", "ssh", "-T", "-o",
                                     "NumberOfPasswordPrompts=5", "-o",
                                     "PreferredAuthentications=" + method};
    for (const std::string& option : SshOptions(knownHosts_, port_)) args.push_back(option);
    args.push_back("Ann_Lee@127.0.0.1");
    return testsupport::RunProgram("/usr/bin/env", args);
  }
  std::string ActivityLog() { return board_.Read("ACTIVITY.LOG"); }

  FixtureBoard board_;
  SshListener listener_;
  std::string knownHosts_;
  int port_ = 0;
};

TEST_F(OverSsh, TheHostKeyIsMadeOnceOwnerOnlyAndIsTheSameAfterARestart) {
  const std::string made = FingerprintAfter(listener_.Err(), "SSH host key made: ");
  ASSERT_EQ(made.rfind("SHA256:", 0), 0u) << listener_.Err();
  const std::string keyFile = board_.board() + "/SSHHOST.KEY";
  struct stat info {};
  ASSERT_EQ(::stat(keyFile.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // OpenSSH's own tool reads the same key off the file.
  const RunResult listed = testsupport::RunProgram("/usr/bin/ssh-keygen", {"-l", "-f", keyFile});
  EXPECT_TRUE(Has(listed.out, made + " ") && Has(listed.out, "(ED25519)")) << listed.out;
  EXPECT_TRUE(Has(ActivityLog(), "SSH host key made: " + made)) << ActivityLog();
  {
    SshCaller ann;
    ASSERT_TRUE(LogIn(ann)) << ann.text() << ann.errors();
    ann.Send("g");
    EXPECT_EQ(ann.WaitExit(), 0) << ann.text();
    EXPECT_TRUE(Has(ann.text(), "Goodbye, and thanks for calling!")) << ann.text();
  }
  ASSERT_EQ(listener_.Stop(), 0);
  port_ = listener_.Start(board_.board(), board_.root() + "/listen2.err");
  ASSERT_NE(port_, 0) << listener_.Err();
  EXPECT_EQ(FingerprintAfter(listener_.Err(), "SSH host key: "), made) << listener_.Err();
  // The port is new, so the known key goes under the new port's name: a changed key would fail.
  const RunResult keys = testsupport::RunProgram("/usr/bin/ssh-keygen", {"-y", "-f", keyFile});
  board_.Write(knownHosts_, "[127.0.0.1]:" + std::to_string(port_) + " " + keys.out);
  SshCaller again;
  ASSERT_TRUE(LogIn(again, "ann-pass", {"-o", "StrictHostKeyChecking=yes"}))
      << again.text() << again.errors();
  again.Send("g");
  EXPECT_EQ(again.WaitExit(), 0);
}

TEST_F(OverSsh, OnlyModernAlgorithmsAreOffered) {
  struct Case {
    std::vector<std::string> options;
    bool agreed;
  };
  const Case cases[] = {
      {{"-o", "Ciphers=aes128-cbc,aes256-cbc,3des-cbc"}, false},
      {{"-o", "KexAlgorithms=diffie-hellman-group14-sha1,diffie-hellman-group1-sha1"}, false},
      // A MAC of its own only with a cipher that has none built in.
      {{"-o", "Ciphers=aes128-ctr", "-o", "MACs=hmac-sha1,hmac-md5"}, false},
      {{"-o", "HostKeyAlgorithms=ssh-rsa,rsa-sha2-256,ecdsa-sha2-nistp256"}, false},
      {{"-o", "Ciphers=chacha20-poly1305@openssh.com"}, true},
      {{"-o", "Ciphers=aes256-gcm@openssh.com"}, true},
      {{"-o", "Ciphers=aes128-ctr", "-o", "MACs=hmac-sha2-512"}, true},
      {{"-o", "Ciphers=aes256-ctr", "-o", "MACs=hmac-sha2-256-etm@openssh.com"}, true},
      {{"-o", "KexAlgorithms=curve25519-sha256"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.back());
    // `new` needs no password; the exec request that follows an agreed handshake is refused.
    const RunResult run = Ssh(c.options, "new", {"true"});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_EQ(Has(run.err, "no matching"), !c.agreed) << run.err;
    if (c.agreed) {
      EXPECT_TRUE(Has(run.err, "exec request failed")) << run.err;
    } else {
      // What the server offers instead holds nothing old.
      const std::string offer = run.err.substr(run.err.find("Their offer: "));
      for (const char* old : {"cbc", "sha1", "md5", "rsa", "nistp", "group1", "group14"}) {
        EXPECT_FALSE(Has(offer, old)) << offer;
      }
    }
  }
}

TEST_F(OverSsh, PasswordLoginWrongPasswordsAndAnUnknownName) {
  {
    SshCaller ann;
    ASSERT_TRUE(LogIn(ann)) << ann.text() << ann.errors();
    ann.Send("g");
    EXPECT_EQ(ann.WaitExit(), 0);
  }
  EXPECT_TRUE(Has(ActivityLog(), "SSH login as Ann_Lee [127.0.0.1]")) << ActivityLog();
  // OpenSSH asks three times, by password and keyboard-interactive; the third ends the call.
  for (const char* method : {"password", "keyboard-interactive"}) {
    SCOPED_TRACE(method);
    const std::size_t before = ActivityLog().size();
    const RunResult run = WrongPasswords(method);
    EXPECT_EQ(run.exitCode, 255) << run.err;
    const std::string log = ActivityLog().substr(before);
    EXPECT_TRUE(Has(log, "Wrong password 3 of 3 for Ann Lee (SSH)")) << log;
    EXPECT_TRUE(Has(log, "Lockout of Ann Lee: 3 wrong passwords, call ended")) << log;
    EXPECT_FALSE(Has(log, "Wrong password 4")) << log;
    EXPECT_FALSE(Has(log, "SSH login as")) << log;
  }
  // A name the board doesn't know is a wrong password too, and logs no password.
  SshCaller nobody;
  ASSERT_TRUE(nobody.Start(knownHosts_, port_, "No_Body", "wrong-pass"));
  EXPECT_NE(nobody.WaitExit(), 0);
  EXPECT_TRUE(Has(ActivityLog(), "Wrong password for an unknown user (No Body) (SSH)"))
      << ActivityLog();
  EXPECT_FALSE(Has(ActivityLog(), "wrong-pass"));
}

// The login defences hold for SSH as for telnet: failures of the address ban it, and a banned
// address is closed before any login, even with the right password.
class OverSshWithBans : public OverSsh {
  [[nodiscard]] std::string Defence() const override { return "BanFailures=2\nBanSeconds=600\n"; }
};

TEST_F(OverSshWithBans, TwoWrongPasswordsBanTheAddressAndTheRightOneIsThenRefused) {
  const RunResult guesser = WrongPasswords("password");
  EXPECT_EQ(guesser.exitCode, 255) << guesser.err;
  EXPECT_FALSE(Has(ActivityLog(), "Wrong password 3 of 3")) << "the ban ends the call";
  EXPECT_TRUE(Has(ActivityLog(), "Address 127.0.0.1 banned: 2 failed logins")) << ActivityLog();
  SshCaller ann;
  ASSERT_TRUE(ann.Start(knownHosts_, port_, "Ann_Lee", "ann-pass"));
  EXPECT_NE(ann.WaitExit(), 0);
  EXPECT_FALSE(Has(ann.text(), "Your choice")) << ann.text();
  EXPECT_TRUE(Has(ActivityLog(), "address banned after failed logins")) << ActivityLog();
  EXPECT_FALSE(Has(ActivityLog(), "SSH login as")) << ActivityLog();
}

// The login's time limit holds for SSH from the connection on: a client that stops in the
// handshake, and one that logs in but never asks for a shell, are both closed.
class OverSshWithALoginLimit : public OverSsh {
  [[nodiscard]] std::string Defence() const override { return "BanFailures=0\nLoginSeconds=5\n"; }
};

TEST_F(OverSshWithALoginLimit, ACallerStuckInTheHandshakeOrBeforeTheShellIsClosed) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port_));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const char version[] = "SSH-2.0-Stuck\r\n";
  ASSERT_EQ(::write(fd, version, sizeof version - 1), static_cast<ssize_t>(sizeof version - 1));
  // The server's version line, then nothing from us: the server ends the call by itself.
  const auto start = std::chrono::steady_clock::now();
  char buffer[4096];
  while (::read(fd, buffer, sizeof buffer) > 0) {
  }
  const auto took = std::chrono::steady_clock::now() - start;
  ::close(fd);
  EXPECT_LT(took, std::chrono::seconds(15));
  // `-N`: logged in, no shell asked for.
  const auto before = std::chrono::steady_clock::now();
  const RunResult idle = Ssh({"-N"}, "new");
  EXPECT_NE(idle.exitCode, 124) << "ssh -N was not closed";
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(15));
  EXPECT_TRUE(Has(ActivityLog(), "SSH call ended before the board: no login in time")) << ActivityLog();
}

TEST_F(OverSsh, AKeyAddedInACallOverSshLogsTheUserInAndOthersDoNot) {
  const std::string key = board_.root() + "/id_ann";
  const std::string other = board_.root() + "/id_other";
  for (const std::string& file : {key, other}) {
    ASSERT_EQ(testsupport::RunProgram("/usr/bin/ssh-keygen", {"-q", "-t", "ed25519", "-N", "", "-f", file})
                  .exitCode, 0);
  }
  const std::string publicLine = board_.Read(key + ".pub");
  {
    SshCaller ann;
    ASSERT_TRUE(LogIn(ann)) << ann.text() << ann.errors();
    ann.Send("k");
    ASSERT_TRUE(ann.WaitFor("Your public key")) << ann.text();
    ann.Send(publicLine.substr(0, publicLine.find('\n')) + "\r");
    ASSERT_TRUE(ann.WaitFor("Added: from now on SSH takes this key")) << ann.text();
    ASSERT_TRUE(ann.WaitFor("Your choice: "));
    ann.Send("g");
    EXPECT_EQ(ann.WaitExit(), 0);
  }
  struct stat info {};
  ASSERT_EQ(::stat((board_.board() + "/SSHKEYS/U00001.PUB").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const RunResult listed = testsupport::RunProgram("/usr/bin/ssh-keygen", {"-l", "-f", key});
  const std::string fingerprint = listed.out.substr(listed.out.find("SHA256:"), 50);
  SshCaller byKey;
  ASSERT_TRUE(byKey.Start(knownHosts_, port_, "Ann_Lee", "",
                          {"-i", key, "-o", "IdentitiesOnly=yes"}));
  ASSERT_TRUE(byKey.WaitFor("Change it [y/N]?")) << byKey.text() << byKey.errors();
  byKey.Send("n");
  ASSERT_TRUE(byKey.WaitFor("Your choice: ")) << byKey.text();
  byKey.Send("g");
  EXPECT_EQ(byKey.WaitExit(), 0);
  // The log names the key as ssh-keygen does, where it was added and at the login, with the
  // caller's address.
  const std::string sha = fingerprint.substr(0, fingerprint.find(' '));
  EXPECT_TRUE(Has(ActivityLog(), " 1 0 SSH key added: " + sha + " (ssh-ed25519) [127.0.0.1]\n"))
      << ActivityLog();
  EXPECT_TRUE(Has(ActivityLog(), " 1 0 SSH login as Ann_Lee by key " + sha + " [127.0.0.1]\n"))
      << ActivityLog();
  // Another key, or the key for another user, gets no login (BatchMode: no password asked).
  const RunResult stranger = Ssh({"-i", other, "-o", "IdentitiesOnly=yes"}, "Ann_Lee", {});
  EXPECT_EQ(stranger.exitCode, 255) << stranger.err;
  EXPECT_TRUE(Has(stranger.err, "Permission denied")) << stranger.err;
  const RunResult elsewhere = Ssh({"-i", key, "-o", "IdentitiesOnly=yes"}, "Sam_Sysop", {});
  EXPECT_EQ(elsewhere.exitCode, 255) << elsewhere.err;
}

// The shipped SSH socket unit, as systemd would hand its socket over: under the unit's
// FileDescriptorName the socket serves SSH callers, and the first caller starts the board.
TEST(SshSocketUnit, ItsSocketHandedOverServesAnSshCall) {
  if (!HaveClients()) GTEST_SKIP() << "ssh or sshpass is not installed";
  FixtureBoard board;
  board.Write("MENUS.INI", kMenus);
  const std::string unit = board.Read(std::string(UNIT_DIR) + "/corvane-bbs-ssh.socket");
  ASSERT_TRUE(Has(unit, "\nListenStream=127.0.0.1:")) << unit;
  ASSERT_TRUE(Has(unit, "\nService=corvane-bbs.service\n")) << unit;
  const auto name = unit.find("\nFileDescriptorName=");
  ASSERT_NE(name, std::string::npos) << unit;
  const auto start = name + std::strlen("\nFileDescriptorName=");
  const std::string fdName = unit.substr(start, unit.find('\n', start) - start);
  SshListener listener;
  const int port = listener.StartActivated(board.board(), board.root() + "/activate.err", fdName);
  ASSERT_NE(port, 0) << listener.Err();
  SshCaller ann;
  ASSERT_TRUE(ann.Start(board.root() + "/known_hosts", port, "Ann_Lee", "ann-pass"));
  ASSERT_TRUE(ann.WaitFor("Change it [y/N]?")) << ann.text() << ann.errors() << listener.Err();
  ann.Send("n");
  ASSERT_TRUE(ann.WaitFor("Your choice: ")) << ann.text();
  ann.Send("g");
  EXPECT_EQ(ann.WaitExit(), 0);
  EXPECT_TRUE(Has(listener.Err(), "127.0.0.1:" + std::to_string(port) + " (ssh)")) << listener.Err();
  EXPECT_TRUE(Has(board.Read("ACTIVITY.LOG"), "SSH login as Ann_Lee [127.0.0.1]")) << board.Read("ACTIVITY.LOG");
}

TEST_F(OverSsh, TheUserNameNewLeadsToTheSignUpAndTheNewUserCallsAgainByName) {
  {
    SshCaller cy;
    ASSERT_TRUE(SignUp(cy, "Cy Newman", "cy-secret")) << cy.text() << cy.errors();
    EXPECT_TRUE(Has(cy.text(), "A new user: choose the name")) << cy.text();
    cy.Send("g");
    EXPECT_EQ(cy.WaitExit(), 0);
  }
  {
    // A name that is a user already is not logged in by the sign-up.
    SshCaller taken;
    ASSERT_TRUE(taken.Start(knownHosts_, port_, "new", ""));
    ASSERT_TRUE(taken.WaitFor("Change it [y/N]?"));
    taken.Send("n");
    ASSERT_TRUE(taken.WaitFor("Your name: "));
    taken.Send("Ann Lee\r");
    ASSERT_TRUE(taken.WaitFor("Ann Lee is a user here already: choose another name.")) << taken.text();
    EXPECT_FALSE(Has(taken.text(), "Password:"));
  }
  SshCaller again;
  ASSERT_TRUE(again.Start(knownHosts_, port_, "Cy_Newman", "cy-secret"));
  ASSERT_TRUE(again.WaitFor("Change it [y/N]?")) << again.text() << again.errors();
  again.Send("n");
  ASSERT_TRUE(again.WaitFor("Your choice: ")) << again.text();
  again.Send("g");
  EXPECT_EQ(again.WaitExit(), 0);
  EXPECT_TRUE(Has(ActivityLog(), "SSH login as Cy_Newman")) << ActivityLog();
}

TEST_F(OverSsh, EverythingButOneShellOnAPtyIsRefused) {
  struct Case {
    const char* what;
    std::vector<std::string> options;
    std::vector<std::string> command;
    const char* message;  // what ssh says
  };
  const Case cases[] = {
      {"a shell without a pty", {"-T"}, {}, "shell request failed"},
      {"exec", {}, {"cat", "/etc/passwd"}, "exec request failed"},
      {"sftp", {"-s"}, {"sftp"}, "subsystem request failed"},
      {"-L (stdio forwarding)", {"-W", "127.0.0.1:9"}, {}, "open failed"},
      {"-R", {"-N", "-o", "ExitOnForwardFailure=yes", "-R", "0:127.0.0.1:9"}, {},
       "remote port forwarding failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult run = Ssh(c.options, "new", c.command);
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.exitCode, 124) << "ssh did not end";
    EXPECT_TRUE(Has(run.err, c.message)) << run.err;
    EXPECT_FALSE(Has(run.out, "root:")) << run.out;
  }
  // sftp's own client, and a -L that listens locally and is refused at its first use.
  const std::string sftp = "timeout 30 sftp -b /dev/null -o BatchMode=yes -F /dev/null -o "
                           "UserKnownHostsFile=" + knownHosts_ + " -P " +
                           std::to_string(port_) + " new@127.0.0.1 2>&1";
  EXPECT_NE(std::system(sftp.c_str()), 0);
  EXPECT_FALSE(Has(ActivityLog(), "SSH login as new")) << ActivityLog();
}

TEST_F(OverSsh, AWindowResizedDuringTheCallSetsTheNextPage) {
  testsupport::Tmux tmux("bbshost-ssh");
  // A new user's screen follows the window (up to 24 rows).
  const std::string command = "ssh -F /dev/null -o UserKnownHostsFile=" + knownHosts_ +
                              " -o StrictHostKeyChecking=accept-new -p " +
                              std::to_string(port_) + " new@127.0.0.1";
  tmux.Run("new-session -d -s t -x 80 -y 30 '" + command + "'");
  std::string screen;
  ASSERT_TRUE(tmux.WaitFor("t:0", "Change it [y/N]?", &screen)) << screen;
  EXPECT_TRUE(Has(screen, ", 80x30")) << screen;
  const std::pair<const char*, const char*> steps[] = {
      {"Your name:", "Cy Newman"}, {"Register as a new user [y/N]?", ""},
      {"Choose a password", "cy-secret"}, {"once more", "cy-secret"}};
  tmux.Type("t:0", "n");
  for (const auto& [question, answer] : steps) {
    ASSERT_TRUE(tmux.WaitFor("t:0", question, &screen)) << screen;
    if (*answer == '\0') {
      tmux.Type("t:0", "y");
    } else {
      tmux.Type("t:0", answer);
      tmux.Run("send-keys -t t:0 Enter");
    }
  }
  ASSERT_TRUE(tmux.WaitFor("t:0", "Your choice:", &screen)) << screen;
  for (const int rows : {12, 20}) {
    SCOPED_TRACE(rows);
    tmux.Run("resize-window -t t:0 -x 80 -y " + std::to_string(rows));
    // The terminal learns its new size a moment later (tmux holds a resize back a little), and
    // the client sends it on then: the page is asked for until it follows, within a bound.
    bool followed = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!followed && std::chrono::steady_clock::now() < deadline) {
      tmux.Run("send-keys -R -t t:0");  // a blank window, so that only this page is read
      tmux.Run("clear-history -t t:0");
      tmux.Type("t:0", "p");
      ASSERT_TRUE(tmux.WaitFor("t:0", "More [Y/n]?", &screen)) << screen;
      followed = Has(screen, "line " + std::to_string(rows - 1) + "\n") &&
                 !Has(screen, "line " + std::to_string(rows) + "\n");
      tmux.Type("t:0", "n");
      ASSERT_TRUE(tmux.WaitFor("t:0", "Your choice:", &screen)) << screen;
    }
    EXPECT_TRUE(followed) << screen;
  }
  tmux.Type("t:0", "g");
}

TEST_F(OverSsh, SixteenCallersAtOnceSignUpAndLeaveEveryRecordWholeAndOnce) {
  constexpr int kCallers = 16;
  std::vector<std::thread> callers;
  std::atomic<int> done{0};
  std::vector<std::string> failures(kCallers);
  for (int i = 0; i < kCallers; ++i) {
    callers.emplace_back([&, i] {
      SshCaller caller;
      const std::string name = "Caller Number" + std::to_string(i);
      if (!SignUp(caller, name, "pass-" + std::to_string(i))) {
        failures[i] = caller.text() + caller.errors();
        return;
      }
      caller.Send("g");
      if (caller.WaitExit(60000) == 0 && Has(caller.text(), "Goodbye")) ++done;
    });
  }
  for (std::thread& thread : callers) thread.join();
  for (int i = 0; i < kCallers; ++i) EXPECT_EQ(failures[i], "") << i;
  EXPECT_EQ(done.load(), kCallers);
  const std::string users = board_.Read("USERS.BBS");
  const std::string log = board_.Read("BINLOG.CV");
  for (int i = 0; i < kCallers; ++i) {
    const std::string name = "Caller Number" + std::to_string(i);
    std::size_t inUsers = 0;
    for (auto at = users.find(name + '\0'); at != std::string::npos;
         at = users.find(name + '\0', at + 1)) {
      ++inUsers;
    }
    EXPECT_EQ(inUsers, 1u) << name;
    EXPECT_TRUE(Has(log, name)) << name;
  }
  EXPECT_EQ(log.size() % kCallerLogRecord, 0u);
}

// The sample board, with the sysop's console under tmux: a caller over SSH whom the sysop
// chats with, and who uploads with ZMODEM.
class SampleOverSsh : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveClients() || std::system("command -v tmux >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "ssh, sshpass or tmux is not installed";
    }
    board_ = scratch_.root() + "/sample";
    ASSERT_EQ(std::system((std::string(MKBOARD_BIN) + " " SAMPLE_HOST_DIR " " + board_).c_str()), 0);
    knownHosts_ = scratch_.root() + "/known_hosts";
    tmux_.Run("new-session -d -s t -x 80 -y 24 '" + std::string(BBSHOST_BIN) + " --board " +
              board_ + " --listen-ssh 0'");
    std::string screen;
    ASSERT_TRUE(tmux_.WaitFor("t:0", "waiting for a caller", &screen)) << screen;
    port_ = SshPortIn(screen);
    ASSERT_NE(port_, 0) << screen;
  }
  void TearDown() override {
    if (port_ == 0) return;
    tmux_.Run("send-keys -t t:0 C-]");
    tmux_.Type("t:0", "q");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (Has(tmux_.Run("list-windows -t t"), "0:") && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  std::string ActivityLog() { return scratch_.Read(board_ + "/ACTIVITY.LOG"); }

  FixtureBoard scratch_;
  std::string board_;
  std::string knownHosts_;
  testsupport::Tmux tmux_{"bbshost-ssh-sample"};
  int port_ = 0;
};

// As a caller would: `ssh -p PORT Ann_Lee@127.0.0.1` with no option of any kind, the board's
// key in the known_hosts of the caller's home. OpenSSH takes the home from the passwd entry,
// not from $HOME, so nss_wrapper gives ssh a passwd entry of the test's with a home of its own.
// No warning, and the sysop's chat reaches the caller and back.
TEST_F(SampleOverSsh, AnSshCallWithNoOptionAtAllChatsWithTheSysopAtTheConsole) {
  if (PLOVERN_SO[0] == '\0') GTEST_SKIP() << "the chat modules are not built";
  if (NSS_WRAPPER_SO[0] == '\0') GTEST_SKIP() << "libnss-wrapper is not installed";
  const std::string home = scratch_.root() + "/home";
  ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((home + "/.ssh").c_str(), 0700), 0);
  const RunResult key =
      testsupport::RunProgram("/usr/bin/ssh-keygen", {"-y", "-f", board_ + "/SSHHOST.KEY"});
  const std::string known = "[127.0.0.1]:" + std::to_string(port_) + " " + key.out;
  scratch_.Write(home + "/.ssh/known_hosts", known);
  const std::string ids = std::to_string(::getuid()) + ":" + std::to_string(::getgid());
  scratch_.Write(scratch_.root() + "/passwd", "caller:x:" + ids + ":A caller:" + home + ":/bin/sh\n");
  scratch_.Write(scratch_.root() + "/group", "caller:x:" + std::to_string(::getgid()) + ":\n");
  tmux_.Run("new-window -d -t t:1 'env LD_PRELOAD=" + std::string(NSS_WRAPPER_SO) +
            " NSS_WRAPPER_PASSWD=" + scratch_.root() + "/passwd NSS_WRAPPER_GROUP=" +
            scratch_.root() + "/group sshpass -p ann-secret ssh -p " + std::to_string(port_) +
            " Ann_Lee@127.0.0.1; sleep 60'");
  std::string screen;
  ASSERT_TRUE(tmux_.WaitFor("t:1", "Change it [y/N]?", &screen)) << screen;
  EXPECT_FALSE(Has(screen, "arning")) << screen;
  EXPECT_FALSE(Has(screen, "authenticity")) << screen;
  tmux_.Type("t:1", "n");
  ASSERT_TRUE(tmux_.WaitFor("t:1", "Your choice:", &screen)) << screen;
  ASSERT_TRUE(tmux_.WaitFor("t:0", "Ann Lee", &screen)) << screen;
  tmux_.Type("t:0", "1");
  ASSERT_TRUE(tmux_.WaitFor("t:0", "Your choice:", &screen)) << screen;
  tmux_.Press("t:0", "M-c");
  ASSERT_TRUE(tmux_.WaitFor("t:1", "Hi Ann, this is Sam Sysop.", &screen)) << screen;
  tmux_.Type("t:0", "hello over ssh");
  ASSERT_TRUE(tmux_.WaitFor("t:1", "hello over ssh", &screen)) << screen;
  tmux_.Type("t:1", "hi sam");
  ASSERT_TRUE(tmux_.WaitFor("t:0", "hi sam", &screen)) << screen;
  tmux_.Press("t:0", "Escape");
  ASSERT_TRUE(tmux_.WaitFor("t:1", "End chat.", &screen)) << screen;
  tmux_.Type("t:1", "g");
  ASSERT_TRUE(tmux_.WaitFor("t:1", "Goodbye, and thanks for calling!", &screen)) << screen;
  // The key was known, so ssh added nothing to the file.
  EXPECT_EQ(scratch_.Read(home + "/.ssh/known_hosts"), known);
}

TEST_F(SampleOverSsh, AZmodemUploadOfEveryByteValueCrossesTheChannelAsItIs) {
  if (TALVEN_SO[0] == '\0') GTEST_SKIP() << "TALVEN is not built";
  if (std::system("command -v sz >/dev/null 2>&1") != 0) GTEST_SKIP() << "sz is not installed";
  std::string everyByte;
  for (int round = 0; round < 64; ++round) {
    for (int b = 0; b < 256; ++b) everyByte += static_cast<char>(b);
  }
  const std::string outbox = scratch_.root() + "/outbox";
  ASSERT_EQ(::mkdir(outbox.c_str(), 0700), 0);
  scratch_.Write(outbox + "/ALLBYTES.BIN", everyByte);
  SshCaller ann;
  ASSERT_TRUE(ann.Start(knownHosts_, port_, "Ann_Lee", "ann-secret"));
  ASSERT_TRUE(ann.WaitFor("Change it [y/N]?")) << ann.text() << ann.errors();
  ann.Send("n");
  ASSERT_TRUE(ann.WaitFor("Your choice: ")) << ann.text();
  ann.Mark();
  ann.Send("u");
  const std::pair<const char*, std::string> steps[] = {
      {"using an alias ?", "n"},        {"Private message ?", "n"},
      {"Write message to : ", "All\r"}, {"Subject: ", "Every byte\r"},
      {"Upload with ", "z"},
  };
  for (const auto& [question, answer] : steps) {
    ASSERT_TRUE(ann.WaitFor(question)) << ann.text();
    ann.Send(answer);
  }
  ASSERT_TRUE(ann.WaitFor("Start your ZMODEM upload now")) << ann.text();
  EXPECT_EQ(ann.RunSz({"ALLBYTES.BIN"}, outbox), 0) << ActivityLog();
  // TALVEN refuses the control bytes: the file arrived whole, as the log's size says.
  ASSERT_TRUE(ann.WaitFor("Illegal characters found in uploaded file!")) << ann.text();
  EXPECT_TRUE(Has(ActivityLog(), " 1 0 Upload received: ALLBYTES.BIN, 16384 bytes (ZMODEM) [127.0.0.1]\n"))
      << ActivityLog();
}

}  // namespace
