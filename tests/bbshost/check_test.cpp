// bbshost --check: the sample board is clean; each broken board has its problem named with its
// file and line and a nonzero exit; warnings alone leave the exit at 0; the listener refuses a
// board in error. SIGHUP with a call on line: the call goes on, the moved activity log is made
// anew, a new menu applies to the next call and a bad one is refused.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "board_fixture.h"
#include "listener_process.h"
#include "test_caller.h"
#include "text_match.h"

namespace {

using namespace std::string_literals;

TEST(BoardCheck, TheSampleBoardIsClean) {
  testsupport::TempDir dir;
  const std::string board = dir.Path() + "/board";
  ASSERT_EQ(testsupport::RunProgram(MKBOARD_BIN, {SAMPLE_HOST_DIR, board}).exitCode, 0);
  const RunResult checked = testsupport::RunProgram(BBSHOST_BIN, {"--board", board, "--check"});
  EXPECT_EQ(checked.exitCode, 0) << checked.out << checked.err;
  const std::string real = std::filesystem::canonical(board).string();
  EXPECT_EQ(checked.out, "bbshost: " + real + ": 0 errors, 0 warnings\n");
  EXPECT_EQ(checked.err, "");
}

struct Broken {
  const char* name;
  const char* file;     // relative to the board; "" for none
  const char* bytes;    // what it gets
  const char* problem;  // a line of the output
  int exitCode;
};

class BrokenBoard : public ::testing::TestWithParam<Broken> {};

TEST_P(BrokenBoard, IsNamedWithItsFileAndLine) {
  const Broken& c = GetParam();
  FixtureBoard board;
  board.Write("MENUS.INI", "[Menu MAIN]\nTitle=Main\nEntry=G | Goodbye | logoff\n");
  board.Write("AKA.COR", std::string(16, '\0'));
  std::filesystem::create_directories(board.board() + "/QUESTION");
  std::filesystem::create_directories(board.board() + "/MSGBASE");
  std::string name = c.file;
  int lineAfter = 0;  // the first line appended
  if (name == "MODULE") {
    std::filesystem::create_symlink(c.bytes, board.modules() + "/NOENTRY.so");
  } else if (name == "-MENUS.INI") {
    std::filesystem::remove(board.board() + "/MENUS.INI");
  } else if (name.rfind("+", 0) == 0) {
    const std::string before = board.Read(name.substr(1));
    lineAfter = static_cast<int>(std::count(before.begin(), before.end(), '\n')) + 1;
    board.Write(name.substr(1), before + c.bytes);
  } else if (!name.empty()) {
    board.Write(name, c.bytes);
  }
  const RunResult checked = board.Run("--check", "");
  EXPECT_EQ(checked.exitCode, c.exitCode) << checked.out << checked.err;
  std::string problem = c.problem;
  for (auto at = problem.find("@MODULES@"); at != std::string::npos; at = problem.find("@MODULES@")) {
    problem.replace(at, 9, board.modules());
  }
  if (const auto line = problem.find("@LINE@"); line != std::string::npos) {
    problem.replace(line, 6, std::to_string(lineAfter));
  }
  EXPECT_TRUE(Has(checked.out, problem)) << checked.out;
  // The summary counts what was listed.
  EXPECT_TRUE(Has(checked.out, c.exitCode == 0 ? ": 0 errors, 1 warnings\n" : ": 1 errors, "))
      << checked.out;
}

INSTANTIATE_TEST_SUITE_P(
    Problems, BrokenBoard,
    ::testing::Values(
        Broken{"SettingsKey", "+BOARD.INI", "Colour=blue\n",
               "BOARD.INI:@LINE@: error: unknown key Colour\n", 1},
        Broken{"MenuEntry", "MENUS.INI", "[Menu MAIN]\nTitle=Main\nEntry=G | Goodbye\n",
               "MENUS.INI:3: error: ", 1},
        Broken{"NoMenus", "-MENUS.INI", "", "MENUS.INI: error: can't be read - ", 1},
        Broken{"ModuleWithoutEntry", "MODULE", ZLIB_SO,
               "@MODULES@/NOENTRY.so: error: is not a module (it has no module entry)\n",
               1},
        Broken{"ModuleThatIsNoLibrary", "../modules/JUNK.so", "not a library",
               "@MODULES@/JUNK.so: error: can't be loaded: ", 1},
        Broken{"Questionnaire", "QUESTION/BAD.QST", "Title=Bad\nQuestion=\n",
               "QUESTION/BAD.QST:2: error: ", 1},
        Broken{"MessageStore", "MSGBASE/AREA1.MBOX", "garbage\n",
               "MSGBASE/AREA1.MBOX:1: error: is no message store (it does not start with a "
               "\"From \" line)",
               1},
        Broken{"FileAreas", "FILECFG.COR", "0123456789",
               "FILECFG.COR: error: is 10 bytes, not whole records of 266", 1},
        Broken{"Addresses", "AKA.COR", "12345",
               "AKA.COR: error: is 5 bytes, not whole 8-byte addresses", 1},
        Broken{"TornUserFile", "+USERS.BBS", "torn tail",
               "USERS.BBS: warning: ends in a part of a record (9 bytes); the next new user is "
               "written over it",
               0},
        Broken{"MissingModule", "MENUS.INI",
               "[Menu MAIN]\nTitle=Main\nEntry=X | Gone | module NOSUCH\n",
               "MENUS.INI:3: warning: module NOSUCH is not in the module folder @MODULES@/; the "
               "command fails when it is run",
               0}),
    [](const ::testing::TestParamInfo<Broken>& param) { return std::string(param.param.name); });

TEST(BoardCheck, TheListenerRefusesABoardInError) {
  FixtureBoard board;
  board.Write("MENUS.INI", "[Menu MAIN]\nTitle=Main\nEntry=G | Goodbye\n");
  const RunResult run = board.Run("--listen 0", "");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Has(run.err, "bbshost: MENUS.INI:3: error: ")) << run.err;
  EXPECT_TRUE(Has(run.err, "bbshost: not started: the board has 1 errors\n")) << run.err;
  EXPECT_FALSE(Has(run.err, "listening on")) << run.err;
}

// Waits until `read()` holds `text`.
template <typename Read>
bool Eventually(Read read, const std::string& text, int seconds = 20) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (Has(read(), text)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST(Reload, SighupKeepsTheCallReopensTheLogAndGivesTheNextCallTheNewMenu) {
  FixtureBoard board;
  board.Write("MENUS.INI", "[Menu MAIN]\nTitle=Old menu\nEntry=G | Goodbye | logoff\n");
  const std::string err = board.root() + "/listen.err";
  const pid_t pid = SpawnListener(BBSHOST_BIN, board.board(), err);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(Eventually([&] { return board.Read(err); }, "nodes 1-")) << board.Read(err);
  const std::string text = board.Read(err);
  const int port = std::atoi(text.c_str() + text.find("127.0.0.1:") + std::strlen("127.0.0.1:"));
  auto logIn = [&](TestCaller& caller, const std::string& title) {
    return caller.Connect(port) && caller.LogIn("Ann Lee", "ann-pass") && Has(caller.text(), title);
  };
  TestCaller first;
  ASSERT_TRUE(logIn(first, "Old menu")) << first.text();

  // logrotate moves the log away; the sysop puts a new menu in place.
  std::filesystem::rename(board.board() + "/ACTIVITY.LOG", board.board() + "/ACTIVITY.LOG.1");
  board.Write("MENUS.INI", "[Menu MAIN]\nTitle=New menu\nEntry=G | Goodbye | logoff\n");
  ::kill(pid, SIGHUP);
  ASSERT_TRUE(Eventually([&] { return board.Read("ACTIVITY.LOG"); }, "Board files read again"))
      << board.Read("ACTIVITY.LOG");
  // The call on line goes on with its own menu, and ends as ever.
  first.Mark();
  first.Send("?");
  first.Send("G");
  EXPECT_TRUE(first.WaitClosed()) << first.text();
  EXPECT_FALSE(Has(first.text(), "New menu")) << first.text();
  // Its end is logged in the new log, not in the moved one.
  EXPECT_TRUE(Eventually([&] { return board.Read("ACTIVITY.LOG"); }, " 1 0 End of call"))
      << board.Read("ACTIVITY.LOG");
  EXPECT_FALSE(Has(board.Read("ACTIVITY.LOG.1"), "End of call"));
  TestCaller second;
  ASSERT_TRUE(logIn(second, "New menu")) << second.text();
  second.Send("G");
  EXPECT_TRUE(second.WaitClosed());

  // A menu file in error is refused and logged; the menu in use stays for the next call.
  board.Write("MENUS.INI", "[Menu MAIN]\nTitle=Broken\nEntry=G | Goodbye\n");
  ::kill(pid, SIGHUP);
  ASSERT_TRUE(Eventually([&] { return board.Read("ACTIVITY.LOG"); },
                         "MENUS.INI:3: error: "))
      << board.Read("ACTIVITY.LOG");
  EXPECT_TRUE(Eventually([&] { return board.Read("ACTIVITY.LOG"); }, "MENUS.INI kept"));
  TestCaller third;
  EXPECT_TRUE(logIn(third, "New menu")) << third.text();
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
