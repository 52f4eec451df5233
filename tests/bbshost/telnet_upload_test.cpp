// Uploads over telnet end to end: the sample board under `bbshost --listen` on loopback, a
// caller who logs in with a password, chooses TALVEN from the main menu and sends the text, by
// running `sz` relayed through the caller's telnet line (0xFF doubled on the way out, telnet's
// escapes undone on the way in) or as ASCII text; the message base, MSGTMP, the upload folder
// and the work directory are compared afterwards.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dos/dos.h"
#include "listener_process.h"
#include "test_caller.h"
#include "sz_process.h"
#include "tests/support/board/run_program.h"
#include "tests/support/board/temp_dir.h"
#include "text_match.h"

namespace {

namespace fsys = std::filesystem;
using namespace std::string_literals;
using Clock = std::chrono::steady_clock;

constexpr char kFakeTimeLibrary[] = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

int MsLeft(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// Waits for `then` to arrive after the last `first`: the text since the caller's mark may hold
// `then` earlier on ("Enter" of the upload's question before the pause's).
bool WaitForAfter(TestCaller& caller, const std::string& first, const std::string& then) {
  if (!caller.WaitFor(first)) return false;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(15);
  while (caller.text().find(then, caller.text().rfind(first)) == std::string::npos) {
    if (MsLeft(deadline) == 0 || caller.closed()) return false;
    (void)caller.WaitFor("\x01(reads for a while)", 100);
  }
  return true;
}

// The caller's side of a ZMODEM upload: sz runs on a socket pair, and the relay carries its
// bytes over the telnet line as a telnet client must: 0xFF doubled towards the host; from the
// host IAC IAC becomes one 0xFF and every other command (negotiation, subnegotiation) is taken
// out. `early` holds bytes of the host's that arrived together with the prompt. The relay ends
// when sz closes its output, or, with `hangUpAfter`, once that many bytes have gone to the host
// (sz is then killed, as when a caller's terminal drops the line). sz's exit code; -1 when it
// could not start, was killed, or did not end within 30 seconds.
int RelaySz(int line, const std::string& early, const std::vector<std::string>& files,
            const std::string& dir, std::size_t hangUpAfter = 0) {
  int pair[2] = {-1, -1};
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return -1;
  const pid_t pid = SpawnSz(files, dir, pair[1], pair[1]);
  ::close(pair[1]);
  const int sz = pair[0];
  if (pid < 0) {
    ::close(sz);
    return -1;
  }

  enum class State { Data, Iac, Verb, Sb, SbIac } state = State::Data;
  std::string toSz;
  std::string toHost;
  auto fromHost = [&](const char* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
      const auto c = static_cast<unsigned char>(bytes[i]);
      switch (state) {
        case State::Data:
          if (c == 0xFF) {
            state = State::Iac;
          } else {
            toSz += static_cast<char>(c);
          }
          break;
        case State::Iac:
          state = c == 0xFF ? State::Data : c == 0xFA ? State::Sb : c >= 0xFB ? State::Verb
                                                                               : State::Data;
          if (c == 0xFF) toSz += '\xFF';
          break;
        case State::Verb:
          state = State::Data;
          break;
        case State::Sb:
          if (c == 0xFF) state = State::SbIac;
          break;
        case State::SbIac:
          state = c == 0xF0 ? State::Data : State::Sb;
          break;
      }
    }
  };
  fromHost(early.data(), early.size());

  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
  bool szEnded = false;
  std::size_t sent = 0;
  char buffer[8192];
  while (!szEnded && MsLeft(deadline) > 0 && (hangUpAfter == 0 || sent < hangUpAfter)) {
    pollfd fds[2] = {
        {sz, static_cast<short>(POLLIN | (toSz.empty() ? 0 : POLLOUT)), 0},
        {line, static_cast<short>(POLLIN | (toHost.empty() ? 0 : POLLOUT)), 0},
    };
    if (::poll(fds, 2, std::min(MsLeft(deadline), 200)) <= 0) continue;
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      const ssize_t n = ::recv(sz, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) szEnded = true;
      for (ssize_t i = 0; i < n; ++i) {
        toHost += buffer[i];
        if (buffer[i] == '\xFF') toHost += '\xFF';
      }
    }
    if (!toSz.empty() && (fds[0].revents & POLLOUT) != 0) {
      const ssize_t n = ::send(sz, toSz.data(), toSz.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n > 0) toSz.erase(0, static_cast<std::size_t>(n));
    }
    if ((fds[1].revents & POLLIN) != 0) {
      const ssize_t n = ::recv(line, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n == 0) break;  // the host hung up
      if (n > 0) fromHost(buffer, static_cast<std::size_t>(n));
    }
    if (!toHost.empty() && (fds[1].revents & POLLOUT) != 0) {
      const ssize_t n = ::send(line, toHost.data(), toHost.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n > 0) toHost.erase(0, static_cast<std::size_t>(n));
      if (n > 0) sent += static_cast<std::size_t>(n);
    }
  }
  // sz's last bytes ("OO") still go to the host.
  while (szEnded && !toHost.empty() && MsLeft(deadline) > 0) {
    const ssize_t n = ::send(line, toHost.data(), toHost.size(), MSG_NOSIGNAL);
    if (n <= 0) break;
    toHost.erase(0, static_cast<std::size_t>(n));
  }
  ::close(sz);
  int status = 0;
  if (!szEnded) ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return szEnded && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The sample board, built by bbshost-mkboard from examples/board/host, under a listener that
// is stopped (SIGTERM) at the end of each test. Its modules come from the build's module folder.
class TelnetUpload : public ::testing::Test {
 protected:
  // Board settings added to the sample board's.
  [[nodiscard]] virtual std::string ExtraSettings() const { return {}; }
  // The callers' menus in place of the sample board's; empty: the sample board's.
  [[nodiscard]] virtual std::string Menus() const { return {}; }
  // The listener under libfaketime, its clocks thirty times as fast (a minute lasts two seconds).
  [[nodiscard]] virtual bool FastClock() const { return false; }
  void SetUp() override {
    board_ = dir_.Join("board");
    const auto built = testsupport::RunProgram(MKBOARD_BIN, {SAMPLE_HOST_DIR, board_});
    ASSERT_EQ(built.exitCode, 0) << built.err;
    {
      // Every caller comes from 127.0.0.1, many at once.
      const std::string ini = testsupport::ReadHostFile(board_ + "/BOARD.INI").value_or("");
      ASSERT_TRUE(testsupport::WriteHostFile(
          board_ + "/BOARD.INI", ini + "[Board]\nNodesPerAddress=0\nBanFailures=0\nLoginDelayMs=20\nLoginDelayMaxMs=100\n" + ExtraSettings()));
    }
    if (const std::string menus = Menus(); !menus.empty()) {
      ASSERT_TRUE(testsupport::WriteHostFile(board_ + "/MENUS.INI", menus));
    }
    pid_ = SpawnListener(BBSHOST_BIN, board_, err_, kFakeTimeLibrary,
                         FastClock() ? "+0 x30" : nullptr);
    ASSERT_GE(pid_, 0);
    port_ = WaitForListenerPort(err_);
    ASSERT_NE(port_, 0) << "the listener did not start: "
                        << testsupport::ReadHostFile(err_).value_or("");
  }
  void TearDown() override { (void)Stop(); }
  // Stops the listener (SIGTERM); its exit code, -1 when it had to be killed.
  int Stop() {
    if (pid_ <= 0) return -1;
    const int code = StopListener(pid_);
    pid_ = 0;
    return code;
  }

  // Waits until the listener has seen `calls` calls end (it frees their nodes then).
  bool WaitCallsEnded(std::size_t calls) const {
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
    while (Count(testsupport::ReadHostFile(err_).value_or(""), ": call ended\n") < calls) {
      if (MsLeft(deadline) == 0) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }
  std::string Board(const std::string& name) const {
    return testsupport::ReadHostFile(board_ + "/" + name).value_or("");
  }
  void WriteOutbox(const std::string& name, const std::string& bytes) const {
    ASSERT_TRUE(testsupport::WriteHostFile(dir_.Join("outbox/" + name), bytes));
  }
  // What the upload folder and the node's work directory hold (a transfer folder shows as its
  // name, ".upload-XXXXXX").
  std::vector<std::string> WorkFiles() const {
    std::vector<std::string> found;
    for (const char* folder : {"UPLOAD", "NODE1"}) {
      std::error_code failure;
      for (const auto& entry : fsys::directory_iterator(board_ + "/" + folder, failure)) {
        found.push_back(std::string(folder) + "/" + entry.path().filename().string());
      }
    }
    std::sort(found.begin(), found.end());
    return found;
  }

  // Ann Lee logs in and sees the main menu.
  static bool LogIn(TestCaller& caller, int port) {
    return caller.LogIn(port, "Ann Lee", "ann-secret");
  }
  // From the main menu: U (TALVEN 2, General chatter), a public message to All under her own
  // name, `subject`, and the upload's question answered with `protocol` ("z" or "a"). True once
  // the host asks for the upload itself.
  static bool StartMessage(TestCaller& caller, const std::string& subject, const char* protocol) {
    caller.Mark();
    caller.Send("u");
    const std::pair<const char*, std::string> steps[] = {
        {"using an alias ?", "n"},        {"Private message ?", "n"},
        {"Write message to : ", "All\r"}, {"Subject: ", subject + "\r"},
        {"Upload with ", protocol},
    };
    for (const auto& [question, answer] : steps) {
      if (!caller.WaitFor(question)) return false;
      caller.Send(answer);
    }
    return caller.WaitFor(*protocol == 'z' ? "Start your ZMODEM upload now" : "Send the text now");
  }
  // Runs sz with `file` of the outbox over the caller's line; sz's exit code.
  int SendWithSz(TestCaller& caller, const std::string& file, std::size_t hangUpAfter = 0) const {
    const std::string& seen = caller.text();
    const std::size_t prompt = seen.rfind("Start your ZMODEM upload now");
    const int exitCode =
        RelaySz(caller.fd(), seen.substr(prompt), {file}, dir_.Join("outbox"), hangUpAfter);
    caller.Mark();
    return exitCode;
  }

  testsupport::TempDir dir_{"bbshost-telnet-upload"};
  std::string board_;
  std::string err_ = dir_.Join("listen.err");
  pid_t pid_ = 0;
  int port_ = 0;
};

// A text with every byte the message upload takes (tab, line feed, form feed, carriage return,
// escape, 0x20 to 0xFF), in lines that each start one byte further on, with runs of 0xFF and
// 0xFF before the bytes of telnet's commands; about 23 KiB in CR LF lines, so that escapes fall
// across the line's 4 KiB blocks.
std::string EveryTextByte() {
  std::string printable;
  for (int b = 0x20; b <= 0xFF; ++b) printable += static_cast<char>(b);
  std::string text;
  for (std::size_t line = 0; line < 100; ++line) {
    const std::size_t at = line % printable.size();
    text += printable.substr(at) + printable.substr(0, at);
    text += "\t\x0C\x1B[1m\xFF\xFF\xFF\xFF\xFF\xFA\xFF\xF0\xFF\xFB\xFF\xFD\xFF\r\n";
  }
  return text;
}

TEST_F(TelnetUpload, ZmodemFromSzThroughTheTelnetLineIsPostedAndTheWorkFilesAreGone) {
  if (std::system("command -v sz >/dev/null 2>&1") != 0) GTEST_SKIP() << "sz is not installed";
  // Every byte value, 64 times over: ZMODEM and the line carry it, TALVEN refuses its control
  // bytes. Then the text of every byte TALVEN takes is posted.
  std::string everyByte;
  for (int round = 0; round < 64; ++round) {
    for (int b = 0; b < 256; ++b) everyByte += static_cast<char>(b);
  }
  const std::string letter = EveryTextByte();
  WriteOutbox("ALLBYTES.BIN", everyByte);
  WriteOutbox("Letter.txt", letter);

  TestCaller ann;
  ASSERT_TRUE(LogIn(ann, port_)) << ann.text();

  ASSERT_TRUE(StartMessage(ann, "Every byte", "z")) << ann.text();
  EXPECT_EQ(SendWithSz(ann, "ALLBYTES.BIN"), 0);
  ASSERT_TRUE(ann.WaitFor("Illegal characters found in uploaded file!")) << ann.text();
  // The pause comes after the clean-up.
  ASSERT_TRUE(WaitForAfter(ann, "Message aborted.", "Enter")) << ann.text();
  EXPECT_TRUE(Has(Board("ACTIVITY.LOG"), " 1 0 Upload received: ALLBYTES.BIN, 16384 bytes (ZMODEM) [127.0.0.1]\n"))
      << Board("ACTIVITY.LOG");
  EXPECT_EQ(WorkFiles(), std::vector<std::string>{});  // no MSGTMP: nothing half made is left
  ann.Send("\r");
  ASSERT_TRUE(ann.WaitFor("Your choice: ")) << ann.text();

  ASSERT_TRUE(StartMessage(ann, "Every text byte", "z")) << ann.text();
  EXPECT_EQ(SendWithSz(ann, "Letter.txt"), 0);
  ASSERT_TRUE(WaitForAfter(ann, "Message posted.", "Enter")) << ann.text();
  ann.Send("\r");
  ASSERT_TRUE(ann.WaitFor("Your choice: ")) << ann.text();
  ann.Send("g");
  ASSERT_TRUE(ann.WaitClosed()) << ann.text();

  // MSGTMP holds the text byte for byte: nothing was added, dropped or changed on the way.
  EXPECT_TRUE(Board("NODE1/MSGTMP") == letter) << "MSGTMP differs from the text sent";
  EXPECT_EQ(WorkFiles(), std::vector<std::string>{"NODE1/MSGTMP"});
  const std::string store = Board("MSGBASE/AREA2.MBOX");
  const std::string headers = store.substr(0, store.find("\n\n"));
  EXPECT_EQ(Count(store, "\nX-Message-Number: "), 1u) << headers;
  EXPECT_TRUE(Has(headers, "From: Ann Lee\nTo: All\nSubject: Every text byte\n")) << headers;
  EXPECT_TRUE(Has(headers, "X-Private: no\n")) << headers;
  std::string body;
  for (std::size_t at = 0; at < letter.size();) {
    const std::size_t end = letter.find("\r\n", at);
    body += dos::Cp437ToUtf8(std::string_view(letter).substr(at, end - at)) + "\n";
    at = end + 2;
  }
  EXPECT_TRUE(Has(store, "\n\n" + body + "\n")) << "the posted text differs from the text sent";
  // 0xFF is U+00A0 in code page 437.
  EXPECT_TRUE(Has(store, "[1m\xC2\xA0\xC2\xA0\xC2\xA0\xC2\xA0\xC2\xA0\xC2\xB7\xC2\xA0"));
  const std::string activity = Board("ACTIVITY.LOG");
  EXPECT_TRUE(Has(activity, "Upload received: Letter.txt, " + std::to_string(letter.size()) +
                                " bytes (ZMODEM) [127.0.0.1]\n"))
      << activity;
  EXPECT_EQ(Count(activity, "Message posted (area 2)"), 1u) << activity;
  EXPECT_TRUE(Has(activity, " 1 0 End of call")) << activity;
}

TEST_F(TelnetUpload, AsciiTextTypedOverTelnetIsPostedWithItsHighBytes) {
  // A BBS terminal sends code page 437 as it is (0xFF as IAC IAC) and reads it back so; a plain
  // terminal sends and reads UTF-8. Either way the upload holds the same bytes. Each line ends
  // another way telnet allows: CR LF, CR NUL, a lone CR, a lone LF.
  struct Case {
    const char* terminal;
    std::string typed;
    std::string echo;  // as the caller reads it, with telnet's escapes undone
  };
  const Case cases[] = {
      {"ANSI", "Caf\x82 \xFF\xFF\xFF\xFF end\r\ntwo\r\0three\rfour\n/END\r\n"s,
       "Caf\x82 \xFF\xFF end"},
      {"xterm", "Caf\u00e9 \u00a0\u00a0 end\r\ntwo\r\0three\rfour\n/END\r\n"s,
       "Caf\u00e9 \u00a0\u00a0 end"},
  };
  const std::string saved = "Caf\x82 \xFF\xFF end\r\ntwo\r\nthree\r\nfour\r\n";
  std::size_t calls = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.terminal);
    TestCaller ann(c.terminal);
    ASSERT_TRUE(LogIn(ann, port_)) << ann.text();
    ASSERT_TRUE(StartMessage(ann, std::string("Typed on ") + c.terminal, "a")) << ann.text();
    ann.Mark();
    ann.Send(c.typed);
    ASSERT_TRUE(WaitForAfter(ann, "Message posted.", "Enter")) << ann.text();
    EXPECT_TRUE(Has(ann.text(), c.echo)) << ann.text();
    ann.Send("\r");
    ASSERT_TRUE(ann.WaitFor("Your choice: ")) << ann.text();
    ann.Send("g");
    ASSERT_TRUE(ann.WaitClosed()) << ann.text();
    ASSERT_TRUE(WaitCallsEnded(++calls));  // so that the next call has node 1 again

    EXPECT_EQ(Board("NODE1/MSGTMP"), saved);
    EXPECT_EQ(WorkFiles(), std::vector<std::string>{"NODE1/MSGTMP"});
    const std::string store = Board("MSGBASE/AREA2.MBOX");
    EXPECT_TRUE(Has(store, std::string("Subject: Typed on ") + c.terminal + "\n")) << store;
    EXPECT_TRUE(Has(store, "\n\nCaf\u00e9 \u00a0\u00a0 end\ntwo\nthree\nfour\n\n")) << store;
    EXPECT_TRUE(Has(Board("ACTIVITY.LOG"), "Upload received: VENTAL01.$$$, " +
                                               std::to_string(saved.size()) + " bytes (ASCII) [127.0.0.1]\n"))
        << Board("ACTIVITY.LOG");
  }
  EXPECT_EQ(Count(Board("MSGBASE/AREA2.MBOX"), "\nX-Message-Number: "), 2u);
}

// The sample board with a sender who may stay silent for two seconds only.
class TelnetUploadFailing : public TelnetUpload {
 protected:
  [[nodiscard]] std::string ExtraSettings() const override { return "UploadIdleSeconds=2\n"; }
};

TEST_F(TelnetUploadFailing, AnAbortedZmodemUploadLeavesNoFileNoLogAndNoMessage) {
  if (std::system("command -v sz >/dev/null 2>&1") != 0) GTEST_SKIP() << "sz is not installed";
  std::string big;
  for (int i = 0; i < 200000; ++i) big += static_cast<char>('a' + i % 26);
  WriteOutbox("BIG.TXT", big);

  // A caller who never starts the transfer: the host gives up, and the caller is back at the
  // menu with nothing of the upload taken as keys.
  TestCaller ann;
  ASSERT_TRUE(LogIn(ann, port_)) << ann.text();
  ASSERT_TRUE(StartMessage(ann, "Never sent", "z")) << ann.text();
  ASSERT_TRUE(ann.WaitFor("Upload not received.")) << ann.text();
  ASSERT_TRUE(WaitForAfter(ann, "Message aborted.", "Enter")) << ann.text();
  EXPECT_EQ(WorkFiles(), std::vector<std::string>{});
  ann.Send("\r");
  ASSERT_TRUE(ann.WaitFor("Your choice: ")) << ann.text();

  // The same caller's terminal drops the line a third of the way through a transfer.
  ASSERT_TRUE(StartMessage(ann, "Cut off", "z")) << ann.text();
  EXPECT_EQ(SendWithSz(ann, "BIG.TXT", 64 * 1024), -1);
  ann.Close();
  ASSERT_TRUE(WaitCallsEnded(1));

  EXPECT_EQ(WorkFiles(), std::vector<std::string>{});
  EXPECT_FALSE(fsys::exists(board_ + "/MSGBASE/AREA2.MBOX"));
  const std::string activity = Board("ACTIVITY.LOG");
  EXPECT_TRUE(Has(activity, " 1 0 Upload not received: the sender was silent for 2 s [127.0.0.1]\n")) << activity;
  EXPECT_TRUE(Has(activity, " 1 0 Upload not received: the caller hung up [127.0.0.1]\n")) << activity;
  EXPECT_EQ(Count(activity, "VENTAL01.LOG, assumed transfer aborted [127.0.0.1]\n"), 2u) << activity;
  EXPECT_FALSE(Has(activity, "Upload received")) << activity;
  EXPECT_TRUE(Has(activity, " 1 0 End of call")) << activity;
  EXPECT_EQ(Board("BINLOG.CV").size(), 200u);  // the call is saved all the same
}

// ---- nodes kept apart: work folders, hang-ups, limits -------------------------------------------

// The processes whose parent is `parent` (the listener's nodes).
std::vector<pid_t> Children(pid_t parent) {
  std::vector<pid_t> found;
  std::error_code failure;
  for (const auto& entry : fsys::directory_iterator("/proc", failure)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = testsupport::ReadHostFile("/proc/" + name + "/stat").value_or("");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    // After the name: the state, then the parent's id.
    if (std::atoi(stat.c_str() + close + 4) == parent) found.push_back(std::atoi(name.c_str()));
  }
  return found;
}

// The clock ticks (user and system) a process has used.
long CpuTicks(pid_t pid) {
  const std::string stat =
      testsupport::ReadHostFile("/proc/" + std::to_string(pid) + "/stat").value_or("");
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  // Fields 14 and 15 of the line; the one after the name is field 3.
  const char* at = stat.c_str() + close + 2;
  long ticks = 0;
  for (int field = 3; field <= 15 && *at != '\0'; ++field) {
    if (field >= 14) ticks += std::atol(at);
    at = std::strchr(at, ' ');
    if (at == nullptr) break;
    ++at;
  }
  return ticks;
}

// The message of `author` in an mbox store, from its From: line to the next message.
std::string MessageOf(const std::string& store, const std::string& author) {
  const auto at = store.find("\nFrom: " + author + "\n");
  if (at == std::string::npos) return {};
  const auto next = store.find("\n\nFrom ", at);
  return store.substr(at, next == std::string::npos ? std::string::npos : next + 1 - at);
}

// Minutes on line as the caller log's readers count them: logoff clock minute less login's.
int RecordMinutes(const std::string& record) {
  const int login = static_cast<unsigned char>(record[3]) * 60 + static_cast<unsigned char>(record[4]);
  const int logoff = static_cast<unsigned char>(record[6]) * 60 + static_cast<unsigned char>(record[7]);
  return (logoff - login + 24 * 60) % (24 * 60);
}

// Menus that reach the pager, the upload and both chats (started with F: the chat runs until
// the sysop's Esc, so a caller is in it until he hangs up).
constexpr char kNodeMenus[] =
    "[Menu MAIN]\n"
    "Entry=P | Page the sysop      | module PAGER      | 10\n"
    "Entry=U | Upload a message    | module TALVEN 2   | 10\n"
    "Entry=C | Split-screen chat   | module PLOVERN F  | 10\n"
    "Entry=L | Line chat           | module GASTRELL F | 10\n"
    "Entry=G | Goodbye             | logoff\n";

class NodesApart : public TelnetUpload {
 protected:
  [[nodiscard]] std::string ExtraSettings() const override {
    return "Nodes=24\nTuneSeconds=1\n";
  }
  [[nodiscard]] std::string Menus() const override { return kNodeMenus; }

  // A new user registers (NEWUSER's first-day reminder waits for Enter) and sees the menu.
  bool Register(TestCaller& caller, const std::string& name) const {
    if (!caller.BeginRegistration(port_, name)) return false;
    caller.Send("pass-word\r");
    if (!caller.WaitFor("once more")) return false;
    caller.Mark();
    caller.Send("pass-word\r");
    if (!caller.WaitFor("Enter")) return false;
    caller.Send("\r");
    return caller.WaitFor("Your choice: ");
  }
  // Pages; the sysop does not answer, so the caller is offered a message and opens the editor.
  static bool PageUntilTheEditor(TestCaller& caller, const std::string& reason) {
    caller.Mark();
    caller.Send("p");
    const std::pair<const char*, std::string> steps[] = {
        {"Page reason: ", reason + "\r"},
        {"Are you sure you wish to page?", "y"},
        {"leave a message to Sam Sysop?", "y"},
        {"change the subject?", "n"},
    };
    for (const auto& [question, answer] : steps) {
      if (!caller.WaitFor(question)) return false;
      caller.Send(answer);
    }
    return caller.WaitFor(" 1: ");
  }
  // Types the message, saves it and logs off.
  static bool SaveAndLogOff(TestCaller& caller, const std::string& text) {
    caller.Send(text + "\r/s\r");
    if (!caller.WaitFor("Your choice: ")) return false;
    caller.Send("g");
    return caller.WaitClosed();
  }
  // True when the board folder itself holds no hand-over file of a call.
  [[nodiscard]] bool BoardFolderClean() const {
    return !fsys::exists(board_ + "/MSGTMP") && !fsys::exists(board_ + "/MSGINF");
  }
  // Waits until every node has ended (the listener has no child left).
  [[nodiscard]] bool WaitNoNodes() const {
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(15);
    while (!Children(pid_).empty()) {
      if (MsLeft(deadline) == 0) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }
};

// Two callers page at once and both leave a message while the other's editor is open: each
// message has its own author and text, and each call's MSGINF and MSGTMP stay in its node's
// work folder.
TEST_F(NodesApart, TwoCallersPagingAtOnceEachLeaveTheirOwnMessage) {
  const std::string names[] = {"Amy Apple", "Ben Birch"};
  std::atomic<int> inEditor{0};
  std::atomic<int> saved{0};
  std::vector<std::thread> callers;
  for (const std::string& name : names) {
    callers.emplace_back([&, name] {
      TestCaller caller;
      if (!Register(caller, name) || !PageUntilTheEditor(caller, "Help " + name)) return;
      ++inEditor;
      const Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
      while (inEditor.load() < 2 && MsLeft(deadline) > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      if (SaveAndLogOff(caller, "Private words of " + name)) ++saved;
    });
  }
  for (std::thread& t : callers) t.join();
  ASSERT_EQ(saved.load(), 2);
  ASSERT_TRUE(WaitCallsEnded(2));
  const std::string store = Board("MSGBASE/AREA1.MBOX");
  EXPECT_EQ(Count(store, "\nX-Message-Number: "), 2u) << store;
  for (const std::string& name : names) {
    const std::string message = MessageOf(store, name);
    EXPECT_TRUE(Has(message, "\nSubject: Help " + name + "\n")) << store;
    EXPECT_TRUE(Has(message, "\n\nPrivate words of " + name + "\n")) << store;
  }
  EXPECT_TRUE(BoardFolderClean());
  EXPECT_TRUE(fsys::exists(board_ + "/NODE1/MSGTMP"));
  EXPECT_TRUE(fsys::exists(board_ + "/NODE2/MSGTMP"));
}

// A caller who hangs up in either chat ends the call: the node saves it (the minutes in the
// activity log as the caller log counts them) and ends, whatever the chat waits for.
TEST_F(NodesApart, HangingUpInEitherChatEndsTheCallAndSavesIt) {
  struct Case {
    const char* terminal;
    const char* key;
  } cases[] = {{"xterm", "c"}, {"DUMB", "l"}};
  std::size_t calls = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.terminal);
    TestCaller caller(c.terminal);
    ASSERT_TRUE(Register(caller, std::string("Chatty ") + c.key)) << caller.text();
    caller.Send(c.key);
    ASSERT_TRUE(caller.WaitFor("this is Sam Sysop.")) << caller.text();
    caller.Send("hello there");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    caller.Close();
    ASSERT_TRUE(WaitCallsEnded(++calls)) << Board("ACTIVITY.LOG");
    ASSERT_TRUE(WaitNoNodes());
    const std::string log = Board("BINLOG.CV");
    ASSERT_EQ(log.size(), calls * 200);
    const std::string activity = Board("ACTIVITY.LOG");
    const auto end = activity.rfind("End of call, ");
    ASSERT_NE(end, std::string::npos) << activity;
    EXPECT_EQ(std::atoi(activity.c_str() + end + 13), RecordMinutes(log.substr(log.size() - 200)))
        << activity;
  }
  EXPECT_EQ(Count(Board("ACTIVITY.LOG"), "End of call"), 2u);
}

// A stop reaches a caller inside an ASCII upload and one in the ZMODEM wait at once: both are
// told, and both calls are saved before the listener's wait for its nodes runs out.
TEST_F(NodesApart, AStopEndsTheAsciiUploadAndTheZmodemWaitAndSavesBothCalls) {
  TestCaller ascii;
  TestCaller zmodem;
  ASSERT_TRUE(Register(ascii, "Ada Ascii")) << ascii.text();
  ASSERT_TRUE(Register(zmodem, "Zed Zmodem")) << zmodem.text();
  ASSERT_TRUE(StartMessage(ascii, "Halfway", "a")) << ascii.text();
  ascii.Send("the first line\r\n");
  ASSERT_TRUE(StartMessage(zmodem, "Never sent", "z")) << zmodem.text();
  ascii.Mark();
  zmodem.Mark();
  EXPECT_EQ(Stop(), 0);
  for (TestCaller* caller : {&ascii, &zmodem}) {
    ASSERT_TRUE(caller->WaitClosed()) << caller->text();
    EXPECT_TRUE(Has(caller->text(), "The board is closing now. Goodbye!")) << caller->text();
  }
  EXPECT_EQ(Board("BINLOG.CV").size(), 400u);
  EXPECT_EQ(Count(Board("ACTIVITY.LOG"), "End of call"), 2u) << Board("ACTIVITY.LOG");
}

// rz refuses a name (a leading "."): the log says so, and does not blame a missing program.
TEST_F(NodesApart, TheUploadLogTellsANameRzRefusesFromAMissingProgram) {
  if (std::system("command -v sz >/dev/null 2>&1") != 0) GTEST_SKIP() << "sz is not installed";
  WriteOutbox(".hidden", "a hidden file");
  TestCaller caller;
  ASSERT_TRUE(Register(caller, "Dot Sender")) << caller.text();
  ASSERT_TRUE(StartMessage(caller, "Hidden", "z")) << caller.text();
  (void)SendWithSz(caller, ".hidden");
  // What the host says next may have gone to sz with the protocol's last bytes: the log tells.
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
  while (!Has(Board("ACTIVITY.LOG"), "Upload not received") && MsLeft(deadline) > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const std::string activity = Board("ACTIVITY.LOG");
  EXPECT_TRUE(Has(activity, " 1 0 Upload not received: the receiving program refused the "
                            "sender's file name (exit code 127) [127.0.0.1]\n"))
      << activity;
  EXPECT_FALSE(Has(activity, "can't run")) << activity;
}

class NodesMissingReceiver : public NodesApart {
 protected:
  [[nodiscard]] std::string ExtraSettings() const override {
    return "ZmodemReceiver=no-such-receiver\n";
  }
};

TEST_F(NodesMissingReceiver, AMissingReceivingProgramIsNamedAsSuch) {
  TestCaller caller;
  ASSERT_TRUE(Register(caller, "Mia Missing")) << caller.text();
  ASSERT_TRUE(StartMessage(caller, "Nothing", "z")) << caller.text();
  ASSERT_TRUE(caller.WaitFor("Upload not received.")) << caller.text();
  EXPECT_TRUE(Has(Board("ACTIVITY.LOG"),
                  " 1 0 Upload not received: can't run the receiving program no-such-receiver "
                  "(No such file or directory) [127.0.0.1]\n"))
      << Board("ACTIVITY.LOG");
}

// With the clock thirty times as fast and one minute a call, a caller who keeps typing into an
// ASCII upload still reaches the end of the call's time.
class NodesFastClock : public NodesApart {
 protected:
  [[nodiscard]] std::string ExtraSettings() const override {
    return "MinutesPerCall=1\nIdleMinutes=60\nUploadSeconds=86400\nUploadIdleSeconds=3600\n";
  }
  [[nodiscard]] bool FastClock() const override { return ::access(kFakeTimeLibrary, R_OK) == 0; }
};

TEST_F(NodesFastClock, TheCallsTimeEndsAnAsciiUpload) {
  if (!FastClock()) GTEST_SKIP() << "libfaketime is not installed";
  TestCaller caller;
  ASSERT_TRUE(Register(caller, "Tim Typer")) << caller.text();
  ASSERT_TRUE(StartMessage(caller, "Endless", "a")) << caller.text();
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(40);
  while (!caller.closed() && MsLeft(deadline) > 0) {
    caller.Send("x");
    (void)caller.WaitClosed(200);
  }
  ASSERT_TRUE(caller.closed()) << caller.text();
  EXPECT_TRUE(Has(caller.text(), "Your time is up for this call. Goodbye!")) << caller.text();
  ASSERT_TRUE(WaitCallsEnded(1));
  EXPECT_TRUE(Has(Board("ACTIVITY.LOG"), "Time is up: call ended")) << Board("ACTIVITY.LOG");
  EXPECT_EQ(Board("BINLOG.CV").size(), 200u);
}

// The load: sixteen callers page at once and leave a message while two others hang up in a
// chat and two upload a message. Nothing is lost or mixed, every node ends, and a node waiting
// for a key uses next to no processor time.
TEST_F(NodesApart, SixteenPagersWhileOthersChatAndUploadLoseNothingAndMixNothing) {
  constexpr int kPagers = 16;
  std::vector<std::string> names;
  std::atomic<int> inEditor{0};
  std::atomic<bool> release{false};
  std::atomic<int> done{0};
  std::vector<std::thread> callers;
  for (int i = 0; i < kPagers; ++i) {
    names.push_back("Pager " + std::string(1, static_cast<char>('A' + i)));
    callers.emplace_back([&, name = names.back()] {
      TestCaller caller;
      if (!Register(caller, name) || !PageUntilTheEditor(caller, "Reason of " + name)) return;
      ++inEditor;
      const Clock::time_point deadline = Clock::now() + std::chrono::seconds(60);
      while (!release.load() && MsLeft(deadline) > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      if (SaveAndLogOff(caller, "Text of " + name)) ++done;
    });
  }
  for (const char* chat : {"c", "l"}) {
    names.push_back(*chat == 'c' ? "Chatter C" : "Chatter L");
    callers.emplace_back([&, name = names.back(), chat] {
      TestCaller caller(*chat == 'c' ? "xterm" : "DUMB");
      if (!Register(caller, name)) return;
      caller.Send(chat);
      if (!caller.WaitFor("this is Sam Sysop.")) return;
      caller.Send("bye now");
      caller.Close();
      ++done;
    });
  }
  for (int i = 0; i < 2; ++i) {
    names.push_back("Uploader " + std::to_string(i));
    callers.emplace_back([&, name = names.back()] {
      TestCaller caller;
      if (!Register(caller, name) || !StartMessage(caller, "Upload of " + name, "a")) return;
      caller.Mark();
      caller.Send("Uploaded by " + name + "\r\n/END\r\n");
      if (!WaitForAfter(caller, "Message posted.", "Enter")) return;
      caller.Send("\r");
      if (!caller.WaitFor("Your choice: ")) return;
      caller.Send("g");
      if (caller.WaitClosed()) ++done;
    });
  }
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(90);
  while (inEditor.load() < kPagers && MsLeft(deadline) > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Every pager waits in the editor: a loose bound on what a waiting node may use over a
  // second, far above an idle node's and far below a spinning one's.
  std::vector<std::pair<pid_t, long>> before;
  for (const pid_t node : Children(pid_)) before.emplace_back(node, CpuTicks(node));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const long perSecond = ::sysconf(_SC_CLK_TCK);
  for (const auto& [node, ticks] : before) {
    EXPECT_LT(CpuTicks(node) - ticks, perSecond / 2) << "node process " << node;
  }
  release = true;
  for (std::thread& t : callers) t.join();
  ASSERT_EQ(done.load(), static_cast<int>(names.size()));
  ASSERT_TRUE(WaitCallsEnded(names.size())) << Board("ACTIVITY.LOG");
  EXPECT_TRUE(WaitNoNodes());

  const std::string sysop = Board("MSGBASE/AREA1.MBOX");
  EXPECT_EQ(Count(sysop, "\nX-Message-Number: "), static_cast<std::size_t>(kPagers));
  const std::string uploads = Board("MSGBASE/AREA2.MBOX");
  EXPECT_EQ(Count(uploads, "\nX-Message-Number: "), 2u);
  for (const std::string& name : names) {
    if (Has(name, "Pager")) {
      const std::string message = MessageOf(sysop, name);
      EXPECT_TRUE(Has(message, "\nSubject: Reason of " + name + "\n")) << name;
      EXPECT_TRUE(Has(message, "\n\nText of " + name + "\n")) << name;
    } else if (Has(name, "Uploader")) {
      EXPECT_TRUE(Has(MessageOf(uploads, name), "\n\nUploaded by " + name + "\n")) << uploads;
    }
  }
  const std::string log = Board("BINLOG.CV");
  ASSERT_EQ(log.size(), names.size() * 200);
  std::multiset<std::string> logged;
  for (std::size_t r = 0; r < names.size(); ++r) logged.insert(log.c_str() + r * 200 + 9);
  EXPECT_EQ(logged, std::multiset<std::string>(names.begin(), names.end()));
  EXPECT_EQ(Count(Board("ACTIVITY.LOG"), "End of call"), names.size());
  EXPECT_TRUE(BoardFolderClean());
}

}  // namespace
