// INIT under the scripted host (command file rules, log line, name rules), and once for real:
// the loader runs INIT.so, whose command file starts PROBE.so through menu function 60.
#include "modules/init/init.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "hostkit/loader.h"
#include "scripted_host.h"
#include "tests/support/board/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Runs InitMain with prepared command files and checks the calls it makes to menu function 60,
// what it logs and what it leaves alone. The first tests put an INIT.INI on the board of a
// scripted host, run the module directly and read back the host's record of calls, output and log
// lines. Commands turns that record into a plain list of command strings and fails the test on a
// call with another number. The last test goes through the module loader instead, with the shared
// objects copied to a temporary folder.
std::vector<std::string> Commands(const scripted::Host& host) {
  std::vector<std::string> commands;
  for (const auto& call : host.MenuCalls()) {
    EXPECT_EQ(call.number, 60);
    commands.push_back(call.data);
  }
  return commands;
}

TEST(Init, HandsEveryCommandLineToMenuFunctionSixtyInFileOrder) {
  // A piece holds at most 255 characters, so several cases are built around that length. 300
  // characters give 255 X and then 45 Y, and each piece is judged afresh, which is why a second
  // piece starting with a blank or ; is dropped.
  const std::string x255(255, 'X');
  const struct {
    const char* what;
    std::string file;
    std::vector<std::string> commands;
  } cases[] = {
      {"empty file", "", {}},
      {"only comments and blanks", "; start\r\n% also\r\n\r\n   \r\n\tPLOVERN\r\n\r", {}},
      {"leading blank skips, trailing blanks stay", " GASTRELL F\r\nGASTRELL F  \r\n",
       {"GASTRELL F  "}},
      {"comment marks count only first", ";GASTRELL F\r\n%GASTRELL F\r\nPAGER a;b %c\r\n",
       {"PAGER a;b %c"}},
      {"order and case kept, last line without line end",
       "LOGVIEW BFWD\r\nlogview bRev\r\nTALVEN 3", {"LOGVIEW BFWD", "logview bRev", "TALVEN 3"}},
      {"unix line ends", "PLOVERN\nGASTRELL F\n", {"PLOVERN", "GASTRELL F"}},
      {"300 characters run as two commands", x255 + std::string(45, 'Y') + "\r\n",
       {x255, std::string(45, 'Y')}},
      {"second piece starting with a blank is skipped", x255 + " tail\r\nNEXT\r\n", {x255, "NEXT"}},
      {"second piece starting with ; is skipped", x255 + ";tail\r\n", {x255}},
      {"a line of exactly 255 leaves only its line end", x255 + "\r\nNEXT\r\n", {x255, "NEXT"}},
      {"Ctrl-Z ends the file", "PLOVERN\r\n\x1aGASTRELL\r\n", {"PLOVERN"}},
  };
  for (const auto& c : cases) {
    scripted::Host host;
    host.WriteBoardFile("INIT.INI", c.file);
    host.Caller().Keys("x");  // nothing may read it
    // The extra words must change nothing: the command file is found from the first argument
    // alone.
    EXPECT_EQ(host.Run(InitMain, {"C:\\BBS\\INIT", "ignored", "words"}), 0) << c.what;
    EXPECT_EQ(Commands(host), c.commands) << c.what;
    EXPECT_TRUE(host.LogLines().empty()) << c.what;
    EXPECT_TRUE(host.Output().empty()) << c.what;
    EXPECT_EQ(host.KeysLeft(), 1u) << c.what;
  }
}

TEST(Init, CommandsRunOneAfterAnotherEachAfterThePreviousReturned) {
  scripted::Host host;
  host.WriteBoardFile("INIT.INI", "FIRST\r\nSECOND\r\n");
  std::vector<std::string> finished;
  host.OnMenuFunction(60, [&](std::string_view command) {
    // The host has already recorded the running call when this handler starts: at FIRST one call
    // stands against none finished, at SECOND two against one.
    EXPECT_EQ(host.MenuCalls().size(), finished.size() + 1);  // nothing overtook this one
    finished.emplace_back(command);
    return -1;  // a failing command does not stop the list
  });
  host.Run(InitMain, {"C:\\BBS\\INIT"});
  EXPECT_EQ(finished, (std::vector<std::string>{"FIRST", "SECOND"}));
}

TEST(Init, MissingCommandFileIsLoggedOnceAndShowsNothing) {
  // An extension is replaced by .INI, and a name without one gets it added; the dot in BBS.2
  // belongs to the folder and stays.
  const struct {
    const char* ownPath;
    const char* logged;
  } cases[] = {
      {"C:\\BBS\\INIT", "init: C:\\BBS\\INIT.INI not found"},
      {"C:\\BBS\\INIT.SO", "init: C:\\BBS\\INIT.INI not found"},
      {"C:\\BBS.2\\INIT", "init: C:\\BBS.2\\INIT.INI not found"},
  };
  for (const auto& c : cases) {
    scripted::Host host;
    EXPECT_EQ(host.Run(InitMain, {c.ownPath}), 0);
    EXPECT_EQ(host.LogLines(), (std::vector<scripted::LogLine>{{0, c.logged}})) << c.ownPath;
    EXPECT_TRUE(host.MenuCalls().empty());
    EXPECT_EQ(host.Remote().Text(), "");
    EXPECT_EQ(host.Local().Text(), "");
  }
}

// Only a "." of the file name counts: the command file lies beside the module, never in the
// folder above one whose name has a dot.
TEST(Init, ADotInADirectoryNameIsNotWhereTheNameIsCut) {
  scripted::Host host;
  // A decoy: cutting C:\BBS.2\INIT at its last dot would give C:\BBS.INI, and this file's command
  // would turn up instead of BESIDE.
  std::ofstream(host.DriveDir() + "BBS.INI", std::ios::binary) << "FROM DRIVE ROOT\r\n";
  fs::create_directory(host.DriveDir() + "BBS.2");
  std::ofstream(host.DriveDir() + "BBS.2/INIT.INI", std::ios::binary) << "BESIDE\r\n";
  host.Run(InitMain, {"C:\\BBS.2\\INIT"});
  EXPECT_EQ(Commands(host), (std::vector<std::string>{"BESIDE"}));
}

TEST(Init, RunsThroughTheLoaderAndStartsModulesByMenuFunctionSixty) {
  const testsupport::TempDir temp("init_e2e");
  const std::string& dir = temp.Path();
  fs::copy_file(INIT_SO, dir + "/INIT.so");
  fs::copy_file(PROBE_SO, dir + "/PROBE.so");
  std::ofstream(dir + "/init.ini", std::ios::binary)
      << "; modules to start\r\nPROBE one two\r\nprobe  x\r\nNOSUCH F\r\nPROBE last";

  scripted::Host host;
  {
    // The host stands outside this block because its records are read after the loader is gone.
    hostkit::ModuleLoader loader(dir);
    host.RunModulesWith(loader);
    const hostkit::LoadResult run = loader.Run("init", host, host.Data());
    ASSERT_TRUE(run.ran()) << run.error;
    EXPECT_EQ(run.result, 0);
  }
  // NOSUCH F counts as a call although no such module exists, so four calls stand against three
  // PROBE outputs and one loader failure. Both blanks of the second command reach the menu
  // function, while PROBE sees just the word x.
  EXPECT_EQ(Commands(host),
            (std::vector<std::string>{"PROBE one two", "probe  x", "NOSUCH F", "PROBE last"}));
  // PROBE ends with 0 each time, so each command loads a fresh copy.
  EXPECT_EQ(host.Remote().Text(), "run 1: [" + dir + "/PROBE.so] [one] [two]\n"
                                  "run 1: [" + dir + "/PROBE.so] [x]\n"
                                  "run 1: [" + dir + "/PROBE.so] [last]");
  // Asserted, not expected, because the next line reads element 0.
  ASSERT_EQ(host.LoaderFailures().size(), 1u);
  EXPECT_NE(host.LoaderFailures()[0].find("NOSUCH"), std::string::npos);
  EXPECT_TRUE(host.LogLines().empty());
}

}  // namespace
