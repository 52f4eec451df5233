// The message editor, tunes, the work directory and Backspace, through StandInHost between two
// scripted terminals: the sysop's console and the caller's line.
#include <gtest/gtest.h>


#include <chrono>
#include <cmath>
#include <deque>
#include <filesystem>
#include <memory>
#include <thread>

#include "hosts/bbshost/line/keys.h"
#include "hosts/bbshost/board/settings.h"
#include "hosts/bbshost/call/standin_host.h"
#include "hosts/bbshost/services/tunes.h"
#include "tests/support/board/temp_dir.h"
#include "text_match.h"

namespace {

// A terminal with its keys typed in advance. When they run out it either ends (a caller who
// hangs up, a console whose input ends) or, with `stays`, lets time pass like a console nobody
// types at.
class ScriptedTerminal final : public bbshost::Connection {
 public:
  void Send(std::string_view bytes) override { screen += bytes; }
  void Flush() override {}
  bbshost::KeyEvent ReadKey(int timeoutMs) override {
    if (hungUp) return {bbshost::KeyStatus::Ended, {}};
    if (!keys.empty()) {
      const bbshost::Key key = keys.front();
      keys.pop_front();
      return {bbshost::KeyStatus::Key, key};
    }
    if (!stays || timeoutMs < 0) {  // nothing will ever come: a wait without end would hang
      hungUp = true;
      return {bbshost::KeyStatus::Ended, {}};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(timeoutMs, 5)));
    return {bbshost::KeyStatus::Timeout, {}};
  }
  bool connected() const override { return !hungUp; }
  void HangUp() override { hungUp = true; }

  // Typed bytes as a terminal's key decoder gives them (DEL as Backspace, one Enter a line end).
  void Type(std::string_view text) {
    std::vector<bbshost::Key> decoded;
    for (const char c : text) decoder.Feed(static_cast<std::uint8_t>(c), decoded);
    keys.insert(keys.end(), decoded.begin(), decoded.end());
  }
  void Hot(std::uint16_t code) { keys.push_back({code, true}); }
  bbshost::KeyDecoder decoder;

  std::string screen;
  std::deque<bbshost::Key> keys;
  bool stays = false;
  bool hungUp = false;
};

// The screen's text without escape sequences.
std::string Plain(const std::string& screen) {
  std::string out;
  for (std::size_t i = 0; i < screen.size(); ++i) {
    if (screen[i] != '\x1b') {
      out += screen[i];
      continue;
    }
    if (i + 1 < screen.size() && screen[i + 1] == '[') {
      i += 2;
      while (i < screen.size() && !(screen[i] >= 0x40 && screen[i] <= 0x7E)) ++i;
    }
  }
  return out;
}

std::string ReadFile(const std::string& path) {
  return testsupport::ReadHostFile(path).value_or("");
}

void WriteFile(const std::string& path, const std::string& bytes) {
  ASSERT_TRUE(testsupport::WriteHostFile(path, bytes)) << path;
}

class HostPartsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_ = std::make_unique<testsupport::TempDir>("bbshost-parts");
    dir_ = temp_->Path();
    startDir_ = std::filesystem::current_path();
    settings_ = bbshost::BoardSettings{};
    settings_.sysopName = "Sam Sysop";
    settings_.areas[1].name = "Sysop mail";
    bbshost::ResolvePaths(settings_, dir_);
    work_ = dir_ + "/NODE1";
  }
  void TearDown() override {
    host_.reset();
    std::filesystem::current_path(startDir_);
    temp_.reset();
  }
  // A host for a logged-in Ann Lee, the call running in NODE1.
  void Start() {
    host_ = std::make_unique<bbshost::StandInHost>(fs_, settings_, dir_, local_);
    host_->AttachRemote(&remote_);
    std::string error;
    ASSERT_TRUE(host_->LogIn("Ann Lee", &error)) << error;
  }
  std::string Log() const { return ReadFile(dir_ + "/ACTIVITY.LOG"); }

  std::unique_ptr<testsupport::TempDir> temp_;
  std::string dir_;
  std::string work_;
  std::filesystem::path startDir_;
  dos::FileSystem fs_;
  bbshost::BoardSettings settings_;
  ScriptedTerminal local_;
  ScriptedTerminal remote_;
  std::unique_ptr<bbshost::StandInHost> host_;
};

// ---- the work directory and Backspace ----------------------------------------------------------

TEST_F(HostPartsTest, TheCallRunsInTheWorkDirectoryAndLeavesItAtTheEnd) {
  Start();
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(work_));
  // A bare MSGTMP and WorkPath's are one file.
  WriteFile("MSGTMP", "written by a bare name\r\n");
  EXPECT_EQ(ReadFile(work_ + "/MSGTMP"), "written by a bare name\r\n");
  EXPECT_EQ(host_->PostMessage("Ann Lee", "Sam Sysop", "Hi", 1, true), 1);
  std::string error;
  ASSERT_TRUE(host_->EndCall(&error)) << error;
  EXPECT_EQ(std::filesystem::current_path(), startDir_);

  // A work directory that can't be made refuses the call and leaves the process where it was.
  WriteFile(dir_ + "/FILE", "");
  settings_.workPath = settings_.systemPath + "FILE\\NODE1\\";
  bbshost::StandInHost host(fs_, settings_, dir_, local_);
  EXPECT_FALSE(host.LogIn("Ann Lee", &error));
  EXPECT_TRUE(Has(error, "can't enter the work directory")) << error;
  EXPECT_EQ(std::filesystem::current_path(), startDir_);
}

TEST_F(HostPartsTest, DelIsBackspaceFromEitherSide) {
  Start();
  for (ScriptedTerminal* side : {&local_, &remote_}) {
    side->Type("abx\x7f" "c\r");
    EXPECT_EQ(host_->InputLine(20, host::kInputText), "abc");
    EXPECT_EQ(host_->LastKeyRemote(), side == &remote_);
  }
}

// ---- the message editor ------------------------------------------------------------------------

class EditorTest : public HostPartsTest {
 protected:
  void SetUp() override {
    HostPartsTest::SetUp();
    local_.stays = true;  // the sysop's console is there all along, nobody types at it
    Start();
    WriteFile(work_ + "/MSGINF", "Ann Lee\nSam Sysop\nHello there\n0\nSysop mail\nYES\n");
  }
  // Runs the editor with the caller's keys; MSGTMP afterwards, nothing when there is none.
  std::optional<std::string> Edit(std::string_view keys) {
    remote_.Type(keys);
    host_->MessageEditor();
    const std::string path = work_ + "/MSGTMP";
    if (!std::filesystem::exists(path)) return std::nullopt;
    return ReadFile(path);
  }
};

TEST_F(EditorTest, ShowsTheHeaderAndSavesTheLinesAsDosText) {
  EXPECT_EQ(Edit("First line\rSecond line\r/s\r"), "First line\r\nSecond line\r\n");
  const std::string caller = Plain(remote_.screen);
  EXPECT_TRUE(Has(caller, "   From: Ann Lee\n     To: Sam Sysop\nSubject: Hello there\n"
                          "   Area: Sysop mail (private)\n"))
      << caller;
  EXPECT_TRUE(Has(caller, " 1: First line\n 2: Second line\n 3: /s\nMessage saved.\n")) << caller;
  EXPECT_TRUE(Has(Plain(local_.screen), " 2: Second line")) << "the sysop watches the typing";
  EXPECT_EQ(ReadFile(work_ + "/MSGINF").substr(0, 8), "Ann Lee\n");  // left alone

  // Posting takes the text the editor saved.
  EXPECT_EQ(host_->PostMessage("Ann Lee", "Sam Sysop", "Hello there", 1, true), 1);
  EXPECT_TRUE(Has(ReadFile(dir_ + "/MSGBASE/AREA1.MBOX"), "\n\nFirst line\nSecond line\n"));
}

TEST_F(EditorTest, AbortAndNothingToSaveLeaveNoMsgtmp) {
  struct Case {
    const char* keys;
    std::optional<std::string> saved;
    const char* shown;
  };
  const Case cases[] = {
      {"Some text\r/A\ry", std::nullopt,
       "Abort the message? [y/N]? Yes\nMessage aborted, nothing saved."},
      {"Some text\r/a\rn/s\r", "Some text\r\n", "Abort the message? [y/N]? No\n"},
      {"/s\r  \r/s\r/a\r\r/a\ry", std::nullopt, "There is nothing to save yet; /A aborts."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    WriteFile(work_ + "/MSGTMP", "an old message\r\n");  // another module's, already posted
    remote_.screen.clear();
    EXPECT_EQ(Edit(c.keys), c.saved);
    EXPECT_TRUE(Has(Plain(remote_.screen), c.shown)) << Plain(remote_.screen);
  }
}

TEST_F(EditorTest, ListsAndEditsLines) {
  const auto saved =
      Edit("one\rtwo\rthree\r/e 2\rTWO\r/E 3\r\r/e 9\r/e\r/edit is text\r/l\r/?\r/s\r");
  EXPECT_EQ(saved, "one\r\nTWO\r\nthree\r\n/edit is text\r\n");
  const std::string caller = Plain(remote_.screen);
  EXPECT_TRUE(Has(caller,
                  "Line 2 now reads:\n 2: two\nType it anew (Enter alone keeps it):\n 2: TWO\n"))
      << caller;
  EXPECT_TRUE(Has(caller, "/E takes a line number, 1 to 3.\n")) << caller;
  EXPECT_TRUE(Has(caller, "\n 1: one\n 2: TWO\n 3: three\n 4: /edit is text\n\n")) << caller;
  EXPECT_TRUE(Has(caller, "  /L    list the lines typed so far\n")) << caller;
}

TEST_F(EditorTest, WrapsAtTheScreenWidthAndBackspaceGoesBackAcrossLines) {
  const std::string words = [] {
    std::string w;
    for (int i = 0; i < 14; ++i) w += "abcd ";
    return w;  // 70 characters, ending in a blank
  }();
  struct Case {
    const char* what;
    std::string keys;
    std::string saved;
  };
  const Case cases[] = {
      {"the last word moves down", words + "efghijk more\r/s\r",
       words.substr(0, 69) + "\r\nefghijk more\r\n"},
      {"a blank at the width ends the line", std::string(75, 'y') + " next\r/s\r",
       std::string(75, 'y') + "\r\nnext\r\n"},
      {"one long word breaks", std::string(80, 'x') + "\r/s\r",
       std::string(75, 'x') + "\r\n" + std::string(5, 'x') + "\r\n"},
      {"backspace at a line's start reopens the line before", "ab\r\b\bc\r/s\r", "ac\r\n"},
      {"backspace into a wrapped line", words + "efg\b\b\b\bX\r/s\r",
       words.substr(0, 69) + "X\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Edit(c.keys), c.saved);
  }
}

TEST_F(EditorTest, StopsTakingTextAtTheLineAndByteBounds) {
  std::string keys;
  for (int i = 0; i < 99; ++i) keys += "x\r";
  EXPECT_EQ(Edit(keys + "one too many\r/s\r"), [] {
    std::string text;
    for (int i = 0; i < 99; ++i) text += "x\r\n";
    return text;
  }());
  EXPECT_TRUE(Has(Plain(remote_.screen), "The message is full: /S saves it"))
      << Plain(remote_.screen);

  // 79 full lines are 6083 bytes with their line ends: line 80 has room for 59 characters.
  keys.clear();
  for (int i = 0; i < 80; ++i) keys += std::string(75, static_cast<char>('a' + i % 26)) + "\r";
  const auto saved = Edit(keys + "/s\r");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->size(), bbshost::kEditorMaxBytes);
  EXPECT_EQ(saved->substr(saved->size() - 61), std::string(59, 'a' + 79 % 26) + "\r\n");

  // A word that would wrap into a line of its own past the bound is not taken.
  keys.clear();
  for (int i = 0; i < 78; ++i) keys += std::string(75, 'q') + "\r";
  keys += std::string(58, 'r') + "\r";  // 6066 bytes: one full line more fits, and no more
  std::string last;
  for (int i = 0; i < 14; ++i) last += "abcd ";
  last += "abcde";
  const auto bounded = Edit(keys + last + "z\r/s\r");
  ASSERT_TRUE(bounded);
  EXPECT_EQ(bounded->size(), 6066u + 77u);
  EXPECT_EQ(bounded->substr(bounded->size() - 77), last + "\r\n");
}

TEST_F(EditorTest, HeaderAndTypedTextCantDriveTheOtherScreen) {
  WriteFile(work_ + "/MSGINF",
            "Evil\x1b[2J\x01Red\nSam Sysop\nSub\x0c\x11ject\t\n0\nArea\x1b]0;title\x07\nYES\n");
  // An Esc key the decoder hands on (ESC and then a key), then control keys.
  const auto saved = Edit("hi \x1b" "x[31m\x01\x02\x0c\x1a" "there\r/s\r");
  EXPECT_EQ(saved, "hi x[31mthere\r\n");
  for (const ScriptedTerminal* side : {&remote_, &local_}) {
    const std::string& screen = side->screen;
    EXPECT_FALSE(Has(screen, "\x1b[2J")) << screen;
    EXPECT_FALSE(Has(screen, "\x1b[31m")) << screen;
    EXPECT_FALSE(Has(screen, "\x1b]")) << screen;
    EXPECT_FALSE(Has(screen, "[0;91;40mRed")) << screen;  // the colour code inside the name
    EXPECT_TRUE(Has(Plain(screen), "   From: Evil [2J Red\n")) << Plain(screen);
  }
}

TEST_F(EditorTest, ADroppedCallerOrEndedInputSavesNothing) {
  // The caller types and hangs up while the sysop's console stays: no MSGTMP, one log line.
  EXPECT_EQ(Edit("Dear sysop,\rI was about to"), std::nullopt);
  EXPECT_TRUE(Has(Log(), " 0 Message editor: the caller left, message not saved\n")) << Log();
  // The line is gone now: the editor ends at once, whatever the console holds.
  local_.Type("typed by the sysop\r/s\r");
  EXPECT_EQ(Edit(""), std::nullopt);
}

TEST_F(EditorTest, AMissingHeaderLeavesItEmptyAndTheEditorRuns) {
  std::filesystem::remove(work_ + "/MSGINF");
  EXPECT_EQ(Edit("text\r/s\r"), "text\r\n");
  EXPECT_TRUE(Has(Plain(remote_.screen), "   From: \n     To: \n")) << Plain(remote_.screen);
}

// ---- tunes -------------------------------------------------------------------------------------

TEST(TuneFile, NotesAndTheirErrors) {
  const bbshost::TuneParse good =
      bbshost::ParseTune("; a tune\r\n\r\nA4 100\r\n  c4\t250\nF#4 1\nBb3 5000\nR 40\n"
                         "\x1a" "H9 x\n");
  ASSERT_TRUE(good.tune) << good.error;
  const auto& notes = good.tune->notes;
  ASSERT_EQ(notes.size(), 5u);
  const double hz[] = {440.0, 261.63, 369.99, 233.08, 0.0};
  const int ms[] = {100, 250, 1, 5000, 40};
  for (std::size_t i = 0; i < notes.size(); ++i) {
    EXPECT_NEAR(notes[i].frequency, hz[i], 0.01) << i;
    EXPECT_EQ(notes[i].milliseconds, ms[i]) << i;
  }
  const bbshost::TuneParse sample = bbshost::ParseTune(ReadFile(SAMPLE_TUNE));
  ASSERT_TRUE(sample.tune) << "the sample board's PAGE.MUS: " << sample.error;
  EXPECT_GT(sample.tune->notes.size(), 4u);

  struct Bad {
    std::string text;
    const char* error;
  };
  const Bad bad[] = {
      {"C5 10\nC9 10\n", "line 2: no note C9"},
      {"H4 10\n", "line 1: no note H4"},
      {"C#x 10\n", "line 1: no note C#x"},
      {"C5\n", "line 1: a note and its length, e.g. \"C5 120\""},
      {"C5 10 20\n", "line 1: a note and its length, e.g. \"C5 120\""},
      {"C5 0\n", "line 1: the length is 1 to 5000 milliseconds"},
      {"C5 5001\n", "line 1: the length is 1 to 5000 milliseconds"},
      {[] {
         std::string many;
         for (int i = 0; i < 1001; ++i) many += "R 1\n";
         return many;
       }(),
       "line 1001: a tune has at most 1000 notes"},
  };
  for (const Bad& b : bad) {
    const bbshost::TuneParse parsed = bbshost::ParseTune(b.text);
    EXPECT_FALSE(parsed.tune) << b.error;
    EXPECT_EQ(parsed.error, b.error);
  }
}

class TuneTest : public HostPartsTest {
 protected:
  void SetUp() override {
    HostPartsTest::SetUp();
    local_.stays = true;
    remote_.stays = true;
  }
  void Tune(const std::string& name, const std::string& text) {
    WriteFile(dir_ + "/" + name, text);
  }
  static std::size_t Bells(const std::string& screen) {
    return static_cast<std::size_t>(std::count(screen.begin(), screen.end(), '\a'));
  }
};

TEST_F(TuneTest, PlaysItsNotesOnTheConsoleOnly) {
  for (const bool bell : {true, false}) {
    SCOPED_TRACE(bell);
    TearDown();
    HostPartsTest::SetUp();
    local_ = ScriptedTerminal{};
    remote_ = ScriptedTerminal{};
    local_.stays = remote_.stays = true;
    settings_.tuneBell = bell;
    Start();
    Tune("PAGE.MUS", "C5 30\nR 30\nE5 30\n");
    remote_.Type("A");  // the caller's key stops nothing and waits for whoever reads next
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(host_->PlayTune("PAGE", "AC"), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(90));
    EXPECT_EQ(Bells(local_.screen), bell ? 2u : 0u);
    EXPECT_EQ(remote_.screen, "");
    EXPECT_EQ(host_->ReadKey(), 'A');
    EXPECT_TRUE(host_->LastKeyRemote());
  }
}

TEST_F(TuneTest, AStopKeyEndsItWithTheKeyInTheSetsForm) {
  Start();
  Tune("PAGE.MUS", "C5 5000\nC5 5000\n");
  local_.Type("xc");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(host_->PlayTune("PAGE", "AC"), 'C');
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  EXPECT_EQ(Bells(local_.screen), 1u);
}

TEST_F(TuneTest, AHotKeysHandlerRunsInsideTheTuneAndTheTuneGoesOn) {
  static std::string chat;
  static bbshost::StandInHost* host = nullptr;
  static ScriptedTerminal* console = nullptr;
  chat.clear();
  Start();
  host = host_.get();
  console = &local_;
  // A chat module's handler: it talks to both sides through the host while the tune waits.
  ASSERT_TRUE(host_->InstallHandler(host::kHandlerSysopHotKey, [](std::uint16_t code) -> int {
    if (code != host::kKeyAltC) return 0;
    host->Write("[chat]");
    chat += static_cast<char>(host->ReadKey());
    chat += static_cast<char>(host->ReadKey());
    console->Type("a");  // the sysop ends the page after the chat
    return 1;
  }));
  Tune("PAGE.MUS", "C5 2000\nD5 2000\nE5 2000\n");
  local_.Hot(host::kKeyAltC);
  local_.Type("s");
  remote_.Type("c");  // read inside the chat, never by the tune
  EXPECT_EQ(host_->PlayTune("PAGE", "AC"), 'A');
  EXPECT_EQ(chat, "sc");
  EXPECT_TRUE(Has(remote_.screen, "[chat]"));
  EXPECT_EQ(Bells(local_.screen), 2u) << "the tune went on with its next note";
}

TEST_F(TuneTest, MissingBadOrEndlessTunes) {
  settings_.tuneSeconds = 1;
  Start();
  Tune("BAD.MUS", "C5 10\nH9 10\n");
  Tune("HUGE.MUS", std::string(70000, ';'));
  Tune("LONG.MUS", "C5 600\nC5 600\nC5 600\n");
  EXPECT_EQ(host_->PlayTune("PAGE", "AC"), 1);
  EXPECT_EQ(host_->PlayTune("..\\PAGE", "AC"), 1);
  EXPECT_EQ(host_->PlayTune("BAD", "AC"), 1);
  EXPECT_EQ(host_->PlayTune("HUGE", "AC"), 1);
  EXPECT_EQ(Bells(local_.screen), 0u);
  EXPECT_TRUE(Has(Log(), " 0 Tune BAD.MUS not played: line 2: no note H9\n")) << Log();
  EXPECT_TRUE(Has(Log(), " 0 Tune HUGE.MUS not played: longer than 65536 bytes\n")) << Log();
  // TuneSeconds bounds the playing time: the third note is never reached.
  EXPECT_EQ(host_->PlayTune("LONG", "AC"), 0);
  EXPECT_EQ(Bells(local_.screen), 2u);
  // A console whose input has ended can't answer: the tune ends at once.
  local_.stays = false;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(host_->PlayTune("LONG", "AC"), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
}

}  // namespace
