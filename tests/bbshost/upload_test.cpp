// Menu function 33, the upload: the request and its names, the ASCII upload at the console, the
// ZMODEM upload from a caller running `sz` on the other end of a socket pair, and TALVEN posting
// what was uploaded, each way.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "board_fixture.h"
#include "sz_process.h"
#include "hosts/bbshost/line/connection.h"
#include "hosts/bbshost/board/settings.h"
#include "hosts/bbshost/call/standin_host.h"
#include "hosts/bbshost/services/upload_service.h"
#include "tests/support/board/temp_dir.h"
#include "text_match.h"

namespace {

namespace fsys = std::filesystem;

// Binary mode keeps CR LF pairs as they are on disk, which the byte-exact comparisons below depend
// on. A file that can't be opened reads as an empty string, the same as an empty file, so a test
// that cares about absence asks Exists instead.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The sysop's console with keys typed in advance. When they run out it waits in vain (Timeout),
// or, with `endWhenEmpty`, its input ends.
class ScriptedConsole final : public bbshost::Terminal {
 public:
  void Send(std::string_view bytes) override { sent += bytes; }
  void Flush() override {}
  // The time limit is ignored: with no keys left the answer comes back at once, so a silent sender
  // is played without sleeping here.
  bbshost::KeyEvent ReadKey(int) override {
    if (keys.empty()) {
      return {endWhenEmpty ? bbshost::KeyStatus::Ended : bbshost::KeyStatus::Timeout, {}};
    }
    // Copied out before pop_front, which would leave a reference to the front element dangling.
    const bbshost::Key key = keys.front();
    keys.pop_front();
    return {bbshost::KeyStatus::Key, key};
  }
  void Type(std::string_view text) {
    // The cast keeps bytes above 0x7F positive; where char is signed, 0xE9 would otherwise turn
    // into a negative key code.
    for (const char c : text) keys.push_back({static_cast<unsigned char>(c), false});
  }
  std::string sent;
  std::deque<bbshost::Key> keys;
  bool endWhenEmpty = false;
};

// The caller's end of the line: reads the screen until a text shows, types, runs sz on it.
class Caller {
 public:
  // The descriptor is borrowed: Caller doesn't close it, so it has to stay open until the client
  // thread is joined. The fixture's TearDown closes it.
  explicit Caller(int fd) : fd_(fd) {}
  // Reads until `text` has arrived since the last wait (at most 20 s); false when it did not.
  bool WaitFor(const std::string& text) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!Has(screen_, text)) {
      if (std::chrono::steady_clock::now() > until) return false;
      pollfd poller{fd_, POLLIN, 0};
      // Waiting in slices of 100 ms brings the loop back to the deadline check even when the host
      // writes nothing. An interrupted poll simply goes round again.
      if (::poll(&poller, 1, 100) != 1) continue;
      char buffer[4096];
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) return false;
      screen_.append(buffer, static_cast<std::size_t>(n));
    }
    // Drops the match and what came before it but keeps what followed, since one read may bring
    // two prompts: after waiting for "Subject: ", a screen of "abSubject: cd" leaves "cd" for the
    // next wait. Waits must therefore follow the order in which the host writes.
    screen_.erase(0, screen_.find(text) + text.size());
    return true;
  }
  // The `!` counts as a use of write's result; with GCC a bare cast to void doesn't quiet the
  // unused-result warning.
  void Type(std::string_view keys) { (void)!::write(fd_, keys.data(), keys.size()); }
  // Runs sz in `dir` with the line as its input and output; its exit code.
  int Sz(const std::vector<std::string>& arguments, const std::string& dir) {
    // One socket carries both directions, so the same descriptor serves as sz's input and output.
    // This thread then blocks in waitpid and reads nothing from the line, leaving the host's
    // ZMODEM replies to sz.
    const pid_t pid = SpawnSz(arguments, dir, fd_, fd_);
    if (pid < 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal has no exit code and gives -1, like a failed spawn.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  int fd_;
  std::string screen_;
};

// Gives a test its own board directory with TALVEN linked in. The order is SetUp, then changes to
// settings_, then Start, which hands settings_ to the host it builds, then Upload or RunCommand.
// With a line, a client thread plays the caller on line_[1] while the test's own thread runs the
// host on line_[0].
class UploadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_.emplace("bbshost-upload");
    dir_ = temp_->Path();
    // Back to the defaults, because a test may call SetUp again after changing the bounds.
    settings_ = bbshost::BoardSettings{};
    settings_.areas[5].name = "Uploads";
    settings_.areas[5].kind = 3;  // to All: the subject is the only question
    settings_.uploadIdleSeconds = 5;
    bbshost::ResolvePaths(settings_, dir_);
    fsys::create_directories(dir_ + "/modules");
    // The folder holding this link is the one Start gives the host for its modules, so "TALVEN 5"
    // runs the built library.
    fsys::create_symlink(TALVEN_SO, dir_ + "/modules/TALVEN.so");
  }
  void TearDown() override {
    // The host goes first because AttachRemote gave it a plain pointer to the connection; the
    // connection goes before the descriptors it was built on are closed.
    host_.reset();
    caller_.reset();
    for (int fd : line_) {
      // -1 marks a line that was not opened, as in the console tests. The old numbers stay in
      // line_ after closing, so a test that calls TearDown itself must open a new line with
      // Start(true) before the next TearDown.
      if (fd >= 0) ::close(fd);
    }
    fsys::remove_all(dir_);
  }
  // The host, with a caller's line on a socket pair when `withLine`.
  void Start(bool withLine) {
    host_ = std::make_unique<bbshost::StandInHost>(fs_, settings_, dir_ + "/modules", console_);
    if (!withLine) return;
    // A failed ASSERT here leaves Start only, not the test that called it.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, line_), 0);
    caller_ = std::make_unique<bbshost::StreamConnection>(line_[0], line_[0]);
    host_->AttachRemote(caller_.get());
  }
  // The tests expect 0 for a saved upload and -1 for one that was refused or broke off.
  int Upload(const std::string& data) { return host_->MenuFunction(host::kMenuUpload, data); }
  std::string Board(const std::string& name) const { return ReadFile(dir_ + "/" + name); }
  bool Exists(const std::string& name) const { return fsys::exists(dir_ + "/" + name); }
  // Everything in the upload directory and the transfer folders left in the work directory.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> found;
    for (const char* folder : {"/UPLOAD", "/NODE1"}) {
      // directory_iterator throws on a folder that doesn't exist, and a refused upload may not
      // have created one.
      if (!fsys::exists(dir_ + folder)) continue;
      for (const auto& entry : fsys::directory_iterator(dir_ + folder)) {
        const std::string name = entry.path().filename().string();
        if (std::string(folder) == "/UPLOAD" || name.rfind(".upload-", 0) == 0 ||
            name == "UP.LOG") {
          found.push_back(std::string(folder) + "/" + name);
        }
      }
    }
    return found;
  }
  void WriteSenderFile(const std::string& name, const std::string& bytes) {
    // Makes the folders inside the name too: "sub/NOTE.TXT" needs outbox/sub before the stream can
    // open it.
    fsys::create_directories(fsys::path(dir_ + "/outbox/" + name).parent_path());
    std::ofstream(dir_ + "/outbox/" + name, std::ios::binary) << bytes;
  }

  // Members are destroyed in reverse order, so the host, declared last, goes before the file
  // system, settings, console and connection it was given.
  std::optional<testsupport::TempDir> temp_;
  std::string dir_;
  dos::FileSystem fs_;
  bbshost::BoardSettings settings_;
  ScriptedConsole console_;
  int line_[2] = {-1, -1};  // the caller's end is [1]
  std::unique_ptr<bbshost::StreamConnection> caller_;
  std::unique_ptr<bbshost::StandInHost> host_;
};

// ---- the request and the names -----------------------------------------------------------------

TEST(UploadRequest, TakesPlainNamesOnlyAndRefusesEverythingElse) {
  const auto good = bbshost::ParseUploadRequest("/D /F=VENTAL01.$$$ /L=VENTAL01.LOG");
  ASSERT_TRUE(good);
  EXPECT_EQ(good->fileName, "VENTAL01.$$$");
  EXPECT_EQ(good->logName, "VENTAL01.LOG");
  // Lower-case switches, the other order, extra blanks and a missing /D are accepted.
  const auto any = bbshost::ParseUploadRequest("  /l=a.log   /f=b.txt ");
  ASSERT_TRUE(any);
  EXPECT_EQ(any->fileName, "b.txt");

  // The last entry repeats /F with a path, so a good first value must not hide a bad second one.
  // The literal with \x01 is split because "\x01b" would be read as the single character 0x1B.
  for (const char* bad : {"", "/D", "/D /F=X", "/D /L=X", "/F= /L=X", "/F=X /L=Y /Q",
                          "/F=..\\BOARD.INI /L=X", "/F=../x /L=Y", "/F=X /L=..\\..\\X",
                          "/F=\\etc\\passwd /L=Y", "/F=/etc/passwd /L=Y", "/F=C:X /L=Y",
                          "/F=.. /L=Y", "/F=.hidden /L=Y", "/F=a\x01" "b /L=Y",
                          "/F=X /L=Y extra",
                          "/F=X /L=Y /F=a/b"}) {
    EXPECT_FALSE(bbshost::ParseUploadRequest(bad)) << bad;
  }
  // Pins the limit on both sides: a name of 64 characters is taken, one of 65 refused.
  for (const std::size_t length : {64u, 65u}) {
    const std::string request = "/F=" + std::string(length, 'a') + " /L=Y";
    EXPECT_EQ(bbshost::ParseUploadRequest(request).has_value(), length == 64) << length;
  }
}

TEST(UploadRequest, TheSendersNameIsCutToABaseNameThatStaysInTheFolder) {
  struct Case {
    const char* sent;
    const char* saved;  // nullptr: refused
  };
  // Both slash and backslash end a folder part, so "/abs/path/" has nothing left after its last
  // slash and is refused. In the last case the colon, the Esc and the byte 0xE9 each become an
  // underscore while "[2J" stays, giving "a_b_[2J_.txt".
  const Case cases[] = {
      {"LETTER.TXT", "LETTER.TXT"},
      {"C:\\MSGS\\LETTER.TXT", "LETTER.TXT"},
      {"../../etc/passwd", "passwd"},
      {"/abs/path/", nullptr},
      {"..", nullptr},
      {".", nullptr},
      {"dir/..", nullptr},
      {"", nullptr},
      {".profile", "_profile"},
      {"my letter.txt", "my_letter.txt"},
      {"a:b\x1b[2J\xe9.txt", "a_b_[2J_.txt"},
  };
  for (const Case& c : cases) {
    const auto saved = bbshost::SenderFileName(c.sent);
    if (c.saved == nullptr) {
      EXPECT_FALSE(saved) << c.sent;
    } else {
      // value_or lets an unexpected refusal show up as "(refused)" in the failure message instead
      // of reading an empty optional.
      EXPECT_EQ(saved.value_or("(refused)"), c.saved) << c.sent;
    }
  }
}

TEST(UploadRequest, TheBoardSetsTheBoundsTheEndMarkAndTheReceiver) {
  const auto parsed = bbshost::ParseSettings(
      "UploadMaxBytes=32766\nUploadSeconds=90\nUploadIdleSeconds=5\nUploadEndMark=.\n"
      "ZmodemReceiver=\n");
  ASSERT_TRUE(parsed.settings) << parsed.error;
  EXPECT_EQ(parsed.settings->uploadMaxBytes, 32766);
  EXPECT_EQ(parsed.settings->uploadSeconds, 90);
  EXPECT_EQ(parsed.settings->uploadIdleSeconds, 5);
  EXPECT_EQ(parsed.settings->uploadEndMark, ".");
  EXPECT_EQ(parsed.settings->zmodemReceiver, "");
  const auto defaults = bbshost::ParseSettings("");
  ASSERT_TRUE(defaults.settings);
  EXPECT_EQ(defaults.settings->uploadEndMark, "/END");
  EXPECT_EQ(defaults.settings->zmodemReceiver, "rz");
  // 67108865 is one more than 64 MiB, 3601 one more than the seconds in an hour, and the end mark
  // is 41 characters long.
  for (const char* bad : {"UploadMaxBytes=0", "UploadMaxBytes=67108865", "UploadSeconds=0",
                          "UploadIdleSeconds=3601",
                          "UploadEndMark=0123456789012345678901234567890123456789X"}) {
    EXPECT_FALSE(bbshost::ParseSettings(bad).settings) << bad;
  }
}

// ---- ASCII at the console ----------------------------------------------------------------------

TEST_F(UploadTest, AsciiTextEndsWithCtrlZOrTheEndMarkAndIsSavedWithItsLogLine) {
  struct Case {
    const char* how;
    const char* keys;
    const char* saved;
    const char* left;  // keys still unread afterwards
  };
  // A typed Return is saved as CR LF. "/END " with a trailing blank is ordinary text, since the
  // mark must be alone on its line, and the Return after the real mark is consumed with it,
  // leaving "two". The backspace after a Return finds an empty line and can't reach back into the
  // one before. Literals are split where a following letter would extend the hex escape.
  const Case cases[] = {
      {"Ctrl-Z", "Dear sysop,\rtab\there\r\x1a" "after", "Dear sysop,\r\ntab\there\r\n", "after"},
      {"the end mark", "one\r/END \r/END\rtwo", "one\r\n/END \r\n", "two"},
      {"a backspace edits its line only", "ab\x08" "c\r\x08x\x1a", "ac\r\nx", ""},
      {"at once", "\x1a", "", ""},
  };
  Start(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    console_.keys.clear();
    console_.Type(c.keys);
    // One host serves the whole loop and a name already in the upload directory is refused, so
    // MSG.TXT must go before the next case.
    fsys::remove_all(dir_ + "/UPLOAD");
    EXPECT_EQ(Upload("/D /F=MSG.TXT /L=UP.LOG"), 0);
    EXPECT_EQ(Board("UPLOAD/MSG.TXT"), c.saved);
    EXPECT_EQ(Board("NODE1/UP.LOG"),
              "U A MSG.TXT " + std::to_string(std::string(c.saved).size()) + "\r\n");
    std::string left;
    for (const auto& key : console_.keys) left += static_cast<char>(key.code);
    EXPECT_EQ(left, c.left);
  }
  EXPECT_TRUE(Has(console_.sent, "end it with Ctrl-Z\nor with a line holding only")) << console_.sent;
  EXPECT_TRUE(Has(console_.sent, "Dear sysop,")) << console_.sent;  // the echo
  // The 23 bytes are the first case as saved: 11 for "Dear sysop,", 8 for the second line with its
  // tab, and two CR LF pairs.
  EXPECT_TRUE(Has(Board("ACTIVITY.LOG"), " 0 Upload received: MSG.TXT, 23 bytes (ASCII)\n"));
}

TEST_F(UploadTest, FailedAsciiUploadsLeaveNoFileAndNoLog) {
  struct Case {
    const char* how;
    std::string keys;
    bool ends;          // the console's input ends after the keys
    const char* log;    // the activity-log reason
    const char* shown;  // told to the sender
  };
  // The first text would be saved as 40 + 2 + 40 = 82 bytes against a bound of 64.
  const Case cases[] = {
      {"too large", std::string(40, 'x') + "\r" + std::string(40, 'y') + "\x1a", false,
       "Upload not received: more than 64 bytes", "Upload refused: more than 64 bytes."},
      {"the sender goes silent", "half a text", false, "Upload not received: timed out",
       "Upload timed out."},
      {"the input ends", "half a text", true, "Upload not received: the input ended", ""},
  };
  settings_.uploadMaxBytes = 64;
  settings_.uploadIdleSeconds = 1;
  Start(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    // A log from before must not pass for this upload's.
    fsys::create_directories(dir_ + "/NODE1");
    // Leftovers counts UP.LOG, so the empty list expected below also shows that the host removed
    // this old log although the upload failed.
    std::ofstream(dir_ + "/NODE1/UP.LOG") << "U A OLD.TXT 5\r\n";
    console_.keys.clear();
    console_.sent.clear();
    console_.endWhenEmpty = c.ends;
    console_.Type(c.keys);
    EXPECT_EQ(Upload("/D /F=MSG.TXT /L=UP.LOG"), -1);
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
    // The activity log grows through the loop, but the three reasons differ, so an earlier case's
    // entry can't satisfy a later one.
    EXPECT_TRUE(Has(Board("ACTIVITY.LOG"), c.log)) << Board("ACTIVITY.LOG");
    EXPECT_TRUE(Has(console_.sent, c.shown)) << console_.sent;
    // What followed the refused text was read and dropped, not left for the next prompt.
    EXPECT_TRUE(console_.keys.empty());
  }
}

TEST_F(UploadTest, HostileNamesAndTakenNamesWriteNothing) {
  Start(false);
  fsys::create_directories(dir_ + "/UPLOAD");
  std::ofstream(dir_ + "/UPLOAD/keep.txt") << "older upload";
  // The board's own settings file lies one level above both UPLOAD and NODE1, just where
  // "..\BOARD.INI" would lead from either folder.
  std::ofstream(dir_ + "/BOARD.INI") << "BbsName=Mine\n";
  const std::string before = Board("BOARD.INI");
  for (const char* data : {"/D /F=..\\BOARD.INI /L=UP.LOG", "/D /F=../BOARD.INI /L=UP.LOG",
                           "/D /F=MSG.TXT /L=..\\BOARD.INI", "/D /F=KEEP.TXT /L=UP.LOG"}) {
    SCOPED_TRACE(data);
    // Keys a refused request left unread must not become the next case's input.
    console_.keys.clear();
    console_.Type("overwritten?\r\x1a");
    EXPECT_EQ(Upload(data), -1);
    EXPECT_EQ(Board("BOARD.INI"), before);
    EXPECT_EQ(Board("UPLOAD/keep.txt"), "older upload");  // the DOS name matches without case
    EXPECT_FALSE(Exists("NODE1/UP.LOG"));
    EXPECT_EQ(Leftovers(), std::vector<std::string>{"/UPLOAD/keep.txt"});
  }
  EXPECT_TRUE(Has(Board("ACTIVITY.LOG"),
                  "Upload not received: bad request \"/D /F=..\\BOARD.INI /L=UP.LOG\"\n"));
  EXPECT_TRUE(Has(Board("ACTIVITY.LOG"),
                  "Upload not received: KEEP.TXT is already in the upload directory\n"));
}

// ---- ZMODEM from the caller --------------------------------------------------------------------

TEST_F(UploadTest, ZmodemSavesTheSendersBaseNameAndTheLogLine) {
  Start(true);
  std::string letter;
  // 7 is odd, so any 256 steps in a row give each byte value once; 2000 bytes make seven such
  // rounds and 208 more. Control characters, CR, LF and Ctrl-Z must all arrive unchanged, unlike
  // in an ASCII upload.
  for (int i = 0; i < 2000; ++i) letter += static_cast<char>((i * 7) & 0xFF);  // 0xFF and all
  WriteSenderFile("my letter.txt", letter);
  int szExit = -1;
  // Upload blocks this thread until the transfer is over, so the caller has to run on another.
  // szExit is read only after the join, and stays -1 if a prompt didn't show up.
  std::thread client([&] {
    Caller caller(line_[1]);
    if (!caller.WaitFor("Upload with ")) return;
    caller.Type("z");
    if (!caller.WaitFor("Start your ZMODEM upload now")) return;
    szExit = caller.Sz({"my letter.txt"}, dir_ + "/outbox");
  });
  const int result = Upload("/D /F=MSG.TXT /L=UP.LOG");
  client.join();
  EXPECT_EQ(szExit, 0);
  EXPECT_EQ(result, 0) << Board("ACTIVITY.LOG");
  EXPECT_EQ(Board("UPLOAD/my_letter.txt"), letter);
  EXPECT_EQ(Board("NODE1/UP.LOG"), "U Z my_letter.txt 2000\r\n");
  // With ZMODEM the sender's name decides, and the name in /F= is not used for a file.
  EXPECT_FALSE(Exists("UPLOAD/MSG.TXT"));
  EXPECT_TRUE(Has(Board("ACTIVITY.LOG"), "Upload received: my_letter.txt, 2000 bytes (ZMODEM)"));
}

TEST_F(UploadTest, TheCallerMaySendAsciiInstead) {
  Start(true);
  std::thread client([&] {
    Caller caller(line_[1]);
    if (!caller.WaitFor("Upload with ")) return;
    caller.Type("a");
    if (!caller.WaitFor("Send the text now")) return;
    // The first line ends in CR LF and the second in a bare LF, yet both are saved with one CR LF:
    // 16 + 2 + 11 + 2 = 31 bytes, the number in the log line below. The /END line is not part of
    // the text.
    caller.Type("From my terminal\r\nsecond line\n/END\r\n");
  });
  EXPECT_EQ(Upload("/D /F=MSG.TXT /L=UP.LOG"), 0);
  client.join();
  EXPECT_EQ(Board("UPLOAD/MSG.TXT"), "From my terminal\r\nsecond line\r\n");
  EXPECT_EQ(Board("NODE1/UP.LOG"), "U A MSG.TXT 31\r\n");
}

TEST_F(UploadTest, FailedZmodemUploadsLeaveNoFileAndNoLog) {
  struct Case {
    const char* how;
    std::vector<std::string> szArguments;  // empty: the caller never starts sz
    const char* log;
  };
  // BIG.TXT is 200000 bytes against a bound of 4096. With --full-path sz sends "sub/NOTE.TXT" with
  // its folder, and the expected outcome is that nothing is received.
  const Case cases[] = {
      {"too large", {"BIG.TXT"}, "Upload not received: the file grew past 4096 bytes"},
      {"a path in the name", {"--full-path", "sub/NOTE.TXT"},
       "Upload not received: no file was received"},
      {"the sender never starts", {}, "Upload not received: the sender was silent for 1 s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    // Ends the board that the framework, or the previous turn, set up, so that each case starts
    // with an empty activity log and a new line. The framework's own TearDown ends the last one.
    TearDown();
    SetUp();
    // Must stand between SetUp, which restores the defaults, and Start, which builds the host.
    settings_.uploadMaxBytes = 4096;
    settings_.uploadIdleSeconds = 1;
    WriteSenderFile("BIG.TXT", std::string(200000, 'b'));
    WriteSenderFile("sub/NOTE.TXT", "a note");
    Start(true);
    std::thread client([&] {
      Caller caller(line_[1]);
      if (!caller.WaitFor("Upload with ")) return;
      caller.Type("z");
      if (!caller.WaitFor("Start your ZMODEM upload now")) return;
      // Without arguments the thread just ends. The caller's descriptor stays open until TearDown,
      // so the host meets a silent line and not a closed one.
      if (!c.szArguments.empty()) caller.Sz(c.szArguments, dir_ + "/outbox");
    });
    EXPECT_EQ(Upload("/D /F=MSG.TXT /L=UP.LOG"), -1);
    client.join();
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
    EXPECT_TRUE(Has(Board("ACTIVITY.LOG"), c.log)) << Board("ACTIVITY.LOG");
    EXPECT_FALSE(Exists("NOTE.TXT"));
    EXPECT_FALSE(Exists("sub"));
  }
}

// ---- end to end with TALVEN --------------------------------------------------------------------

TEST_F(UploadTest, TalvenPostsAZmodemUploadAndItsWorkFilesAreGone) {
  Start(true);
  std::string error;
  // Checked before the thread starts: a failed ASSERT returns from the test, and destroying a
  // thread that was not joined ends the whole program.
  ASSERT_TRUE(host_->LogIn("Ann Lee", &error)) << error;
  WriteSenderFile("Letter.txt", "Dear all,\r\nsent by ZMODEM.\r\n");
  // Set by the client once "Message posted." has arrived, and read only after the join. The Return
  // typed next answers the module, so that RunCommand can come back.
  bool paused = false;
  std::thread client([&] {
    Caller caller(line_[1]);
    if (!caller.WaitFor("Subject: ")) return;
    caller.Type("Zmodem news\r");
    if (!caller.WaitFor("Upload with ")) return;
    caller.Type("z");
    if (!caller.WaitFor("Start your ZMODEM upload now")) return;
    caller.Sz({"Letter.txt"}, dir_ + "/outbox");
    if (!caller.WaitFor("Message posted.")) return;
    paused = true;
    caller.Type("\r");
  });
  EXPECT_EQ(host_->RunCommand("TALVEN 5"), 0);
  client.join();
  EXPECT_TRUE(paused);
  const std::string store = Board("MSGBASE/AREA5.MBOX");
  EXPECT_TRUE(Has(store, "From: Ann Lee\nTo: All\nSubject: Zmodem news\n")) << store;
  // The file was sent with CR LF line ends; the message store holds them as plain LF.
  EXPECT_TRUE(Has(store, "\n\nDear all,\nsent by ZMODEM.\n\n")) << store;
  // Asked separately because Leftovers doesn't count this name in NODE1.
  EXPECT_FALSE(Exists("NODE1/VENTAL01.LOG"));
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
  EXPECT_TRUE(Has(Board("ACTIVITY.LOG"), "Message posted (area 5)"));
}

TEST(UploadProgram, TalvenPostsAnAsciiUploadTypedAtTheConsole) {
  FixtureBoard board;
  fsys::create_symlink(TALVEN_SO, board.modules() + "/TALVEN.so");
  // Area 1 takes private mail to users only: "sysop" becomes the sysop, who is one.
  const RunResult run = board.Run(
      "--user 'Ann Lee' 'TALVEN 1'",
      "sysop\rTyped at the console\rFirst line\r\u00e9t\u00e9 caf\u00e9\r/END\r\r");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(Has(run.out, "Message posted.")) << run.out;
  const std::string store = board.Read("MSGBASE/AREA1.MBOX");
  EXPECT_TRUE(Has(store, "From: Ann Lee\nTo: Sam Sysop\nSubject: Typed at the console\n")) << store;
  EXPECT_TRUE(Has(store, "\n\nFirst line\n\u00e9t\u00e9 caf\u00e9\n\n")) << store;
  EXPECT_FALSE(board.Exists("NODE2/VENTAL02.LOG"));
  EXPECT_FALSE(board.Exists("UPLOAD/VENTAL02.$$$"));
  const std::string activity = board.Read("ACTIVITY.LOG");
  // 22 bytes are 10 + 2 for "First line" and 8 + 2 for the second line, so each accented letter
  // was saved as one byte. In UTF-8 the three of them would bring it to 25. The store above holds
  // them as UTF-8 again.
  EXPECT_TRUE(Has(activity, "Upload received: VENTAL02.$$$, 22 bytes (ASCII)")) << activity;
  EXPECT_TRUE(Has(activity, "Message posted (area 1)")) << activity;
}

TEST(UploadProgram, SampleBoardTakesNetmailFromItsSecondAddressWithTheOptionsInTheHeaders) {
  FixtureBoard scratch;
  const std::string sample = scratch.root() + "/sample";
  // SAMPLE_HOST_DIR has to be a string literal, because it is joined with the blanks on either
  // side at compile time.
  const std::string build = std::string(MKBOARD_BIN) + " " SAMPLE_HOST_DIR " " + sample;
  ASSERT_EQ(std::system(build.c_str()), 0);
  // AKA.TXT became two 8-byte records: 2:250/17.0 and 3:632/100.0.
  EXPECT_EQ(scratch.Read(sample + "/AKA.COR"),
            std::string("\x02\x00\xFA\x00\x11\x00\x00\x00\x03\x00\x78\x02\x64\x00\x00\x00", 16));
  EXPECT_FALSE(scratch.Exists(sample + "/AKA.TXT"));
  // Appended, so the sample's own settings stay in place. The stream is a temporary and closes at
  // the end of the statement, before the host program is started.
  std::ofstream(sample + "/BOARD.INI", std::ios::app)
      << "[Board]\nModuleDir=" << fsys::path(TALVEN_SO).parent_path().string() << "\n";

  // Sam Sysop writes to a far node: "5" is node 5 of the area's own net 3:632; crash yes, attach
  // no, kill yes.
  const std::string keys = "Far Away\r5\r\ryny" "Netmail test\rHello far node\r\x1a\r";
  std::ofstream(scratch.root() + "/keys", std::ios::binary) << keys;
  const std::string command = std::string(BBSHOST_BIN) + " --board " + sample +
                              " --user 'Sam Sysop' 'TALVEN 3' <" + scratch.root() + "/keys >" +
                              scratch.root() + "/out 2>&1";
  const int status = std::system(command.c_str());
  const std::string out = scratch.Read(scratch.root() + "/out");
  // The exit code has a meaning only when the program ended by itself, hence WIFEXITED first.
  // Error output went into the same file, so `out` explains a failure.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  EXPECT_TRUE(Has(out, "3:632/5.0")) << out;
  const std::string store = scratch.Read(sample + "/MSGBASE/AREA3.MBOX");
  EXPECT_TRUE(Has(store, "To: Far Away\nSubject: Netmail test\n")) << store;
  EXPECT_TRUE(Has(store, "X-Private: yes\nX-Netmail-To: 3:632/5.0\nX-Netmail-Flags: crash kill\n"))
      << store;
  EXPECT_TRUE(Has(store, "\n\nHello far node\n\n")) << store;
  EXPECT_FALSE(scratch.Exists(sample + "/NODE1/VENTAL01.LOG"));
  EXPECT_FALSE(scratch.Exists(sample + "/UPLOAD/VENTAL01.$$$"));

  // A line that is no address stops the build.
  const std::string bad = scratch.root() + "/bad";
  fsys::create_directories(bad);
  // The first line is a valid address and the second lacks its node, so one bad line among good
  // ones must be enough to fail the build.
  std::ofstream(bad + "/AKA.TXT") << "2:250/17\n2:250\n";
  const std::string badBuild =
      std::string(MKBOARD_BIN) + " " + bad + " " + scratch.root() + "/badboard 2>/dev/null";
  EXPECT_NE(std::system(badBuild.c_str()), 0);
}

}  // namespace
