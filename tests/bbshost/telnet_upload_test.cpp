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
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dos/dos.h"
#include "test_caller.h"
#include "tests/support/board/run_program.h"
#include "tests/support/board/temp_dir.h"
#include "text_match.h"

namespace {

namespace fsys = std::filesystem;
using namespace std::string_literals;
using Clock = std::chrono::steady_clock;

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
  std::vector<std::string> words = {"sz", "--binary", "--quiet"};
  words.insert(words.end(), files.begin(), files.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pair[1], 0);
  posix_spawn_file_actions_adddup2(&actions, pair[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, "sz", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pair[1]);
  const int sz = pair[0];
  if (spawned != 0) {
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
  void SetUp() override {
    board_ = dir_.Join("board");
    const auto built = testsupport::RunProgram(MKBOARD_BIN, {SAMPLE_HOST_DIR, board_});
    ASSERT_EQ(built.exitCode, 0) << built.err;
    if (const std::string extra = ExtraSettings(); !extra.empty()) {
      const std::string ini = testsupport::ReadHostFile(board_ + "/BOARD.INI").value_or("");
      ASSERT_TRUE(testsupport::WriteHostFile(board_ + "/BOARD.INI", ini + "[Board]\n" + extra));
    }
    pid_ = ::fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      const int null = ::open("/dev/null", O_RDWR);
      const int errFd = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(errFd, 2);
      ::execl(BBSHOST_BIN, BBSHOST_BIN, "--board", board_.c_str(), "--listen", "0",
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
    constexpr char kListening[] = "listening on 127.0.0.1:";
    while (MsLeft(deadline) > 0) {
      const std::string said = testsupport::ReadHostFile(err_).value_or("");
      if (const auto at = said.find(kListening); at != std::string::npos) {
        port_ = std::atoi(said.c_str() + at + std::strlen(kListening));
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    FAIL() << "the listener did not start: " << testsupport::ReadHostFile(err_).value_or("");
  }
  void TearDown() override {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) != pid_) {
      if (MsLeft(deadline) == 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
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
    if (!caller.Connect(port) || !caller.WaitFor("Change it")) return false;
    caller.Send("n");
    if (!caller.WaitFor("Your name: ")) return false;
    caller.Send("Ann Lee\r\n");
    if (!caller.WaitFor("Password: ")) return false;
    caller.Send("ann-secret\r\0"s);
    return caller.WaitFor("Your choice: ");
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
  EXPECT_TRUE(Has(Board("ACTIVITY.LOG"), " 1 0 Upload received: ALLBYTES.BIN, 16384 bytes (ZMODEM)\n"))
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
                                " bytes (ZMODEM)\n"))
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
                                               std::to_string(saved.size()) + " bytes (ASCII)\n"))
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
  EXPECT_TRUE(Has(activity, " 1 0 Upload not received: the sender was silent for 2 s\n")) << activity;
  EXPECT_TRUE(Has(activity, " 1 0 Upload not received: the caller hung up\n")) << activity;
  EXPECT_EQ(Count(activity, "VENTAL01.LOG, assumed transfer aborted\n"), 2u) << activity;
  EXPECT_FALSE(Has(activity, "Upload received")) << activity;
  EXPECT_TRUE(Has(activity, " 1 0 End of call")) << activity;
  EXPECT_EQ(Board("BINLOG.CV").size(), 200u);  // the call is saved all the same
}

}  // namespace
