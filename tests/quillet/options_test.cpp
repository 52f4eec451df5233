// Quillet's command line, system directory, configuration file and list files: exit codes,
// console texts and what is left on disk.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>

#include "dos/ascii.h"
#include "tests/quillet/quillet_fixture.h"

namespace quillet_test {
namespace {

// Tests compare this text in full with standard error, so a change of one character in the
// program's usage text must be made here too.
const std::string kUsage =
    "Quillet v1.0; Files List Generator for Corvane v2.0\n"
    "Copyright (C) 1994 the Corvane Tools team\n"
    "Usage:\n"
    "  Quillet [-p path] [-n X] [-s X] { FILELIST } { NEWLIST }\n"
    "Where:\n"
    "  -p path   Sets CORVANE path to 'path' (default=%CORVANE%)\n"
    "  -n X      Sets age of new files to 'X' (default=30)\n"
    "  -s X      Sets maximum securty level to 'X' (default=60)\n"
    "  -h path   Inserts file into both lists (default=Quillet.hdr)\n"
    "  -ha path  Inserts file into allfiles list (default=Quillet.hdr)\n"
    "  -hn path  Inserts file into newfiles list (default=Quillet.hdr)\n"
    "  -c        Include CDROM areas in listing (default=Skip CDROMs)\n"
    "  -o        List only CDROM areas in listing (default=Non-CDROM areas)\n"
    "  FILELIST  Full path to list file (default=ALLFILES.LST)\n"
    "  NEWLIST   Full path to new files (default=NEWFILES.LST)\n";

// One area with one new file, so that a run leaves both lists.
class OneArea : public QuilletTest {
 protected:
  // The file is dated today, which keeps it inside the default age of 30 days and so in the
  // new-files list.
  void SetUp() override {
    board.Source("l.bbs", "NEW.ZIP A new file\n");
    Make(Area("Area", "C:\\BBS\\L.BBS", "C:\\BBS\\"),
         "text C:\\BBS\\L.BBS l.bbs\nfile C:\\BBS\\NEW.ZIP 100 today\n");
  }
};

TEST_F(OneArea, UsageAndInvalidOptionsStopBeforeAnythingIsTouched) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::string invalid = "Quillet: Invalid command line argument - ";
  // Parsing stops at the first argument that ends the run: "/?" hides the bad "-x" after it, while
  // "-q" is reported before "-?" is reached.
  const Case cases[] = {
      {{"-?"}, kUsage},
      {{"/?", "-x"}, kUsage},
      {{"-x"}, invalid + "'x'\n" + kUsage},
      {{"/X"}, invalid + "'X'\n" + kUsage},  // as typed
      {{"-q", "-?"}, invalid + "'q'\n" + kUsage},
      // -n takes no value that does not begin with a digit: -5 is an option of its own.
      {{"-n", "-5"}, invalid + "'5'\n" + kUsage},
  };
  for (const Case& c : cases) {
    // The old content is a marker: a run that opened the list for writing before checking its
    // arguments would lose it.
    board.Write("C/BBS/ALLFILES.LST", "earlier");
    RunResult r = Run(c.args);
    EXPECT_EQ(r.exitCode, 1) << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
    EXPECT_EQ(r.out, "") << c.args[0];
    EXPECT_EQ(List(), "earlier") << c.args[0];
    EXPECT_FALSE(board.Exists("C/BBS/NEWFILES.LST"));
  }
}

TEST_F(OneArea, SystemDirectoryComesFromCorvaneTheOptionOrTheProgramFolder) {
  std::string exeDir = QUILLET_PROGRAM;
  exeDir = exeDir.substr(0, exeDir.rfind('/'));
  std::string exeConfig;
  // The message shows the program's folder in DOS form, so the host path is converted the same
  // way: /opt/q becomes \OPT\Q, without a drive letter.
  for (char c : exeDir) exeConfig += c == '/' ? '\\' : dos::UpperAscii(c);
  exeConfig += "\\FILECFG.COR";
  const std::string missing = " - No such file or directory\n";
  struct Case {
    std::vector<std::string> args;
    // No value means that the variable is unset, which differs from an empty one: unset leads to
    // the program's folder, empty to the current directory.
    std::optional<std::string> corvane;
    std::string err;  // empty: the run succeeds
  };
  // The third row shows that -p wins over the variable, as C:\NOPE would make the run fail. The
  // error rows show the path in upper case with backslashes, and no doubled separator after
  // "c:/nope/".
  const Case cases[] = {
      {{}, "C:\\BBS", ""},
      {{"-p", "c:/bbs/"}, std::nullopt, ""},
      {{"-Pc:\\bbs"}, "C:\\NOPE", ""},
      {{}, "", ""},             // empty: the current directory
      {{"-p"}, "C:\\NOPE", ""}, // empty value: the current directory
      {{}, "c:/nope/", "Quillet: can't access C:\\NOPE\\FILECFG.COR" + missing},
      {{}, "E:\\BBS",
       "Quillet: can't access E:\\BBS\\FILECFG.COR - drive E: is not mapped (set DOSDRIVE_E)\n"},
      {{}, std::nullopt, "Quillet: can't access " + exeConfig + missing},
  };
  for (const Case& c : cases) {
    board.Write("C/BBS/ALLFILES.LST", "earlier");
    RunResult r = Run(c.args, {{"CORVANE", c.corvane}});
    const std::string label = c.corvane.value_or("(unset)") + (c.args.empty() ? "" : " " + c.args.back());
    if (c.err.empty()) {
      EXPECT_EQ(r.exitCode, 0) << label << r.err;
      EXPECT_EQ(r.err, "") << label;
      EXPECT_NE(List().find("NEW.ZIP"), std::string::npos) << label;
    } else {
      // A configuration that can't be opened gives code 2; bad arguments give code 1.
      EXPECT_EQ(r.exitCode, 2) << label;
      EXPECT_EQ(r.err, c.err) << label;
      EXPECT_EQ(r.out, "") << label;
      EXPECT_EQ(List(), "earlier") << label;  // the lists keep what they held
    }
  }
}

TEST_F(OneArea, ValuesLongerThanTheirFieldsAreRefused) {
  // 67 characters + "\FILECFG.COR" is 79: accepted (and not found); 68 make 80: refused.
  const std::string dir67 = "C:\\" + std::string(64, 'x');
  RunResult fits = Run({"-p", dir67});
  // Code 2 proves that the length was accepted, since the run got as far as looking for the file.
  EXPECT_EQ(fits.exitCode, 2);
  EXPECT_EQ(fits.err.rfind("Quillet: can't access C:\\XXX", 0), 0u) << fits.err;

  // The limit applies to the composed configuration path (68 + 12 = 80), to a directory that is 80
  // characters by itself, to each list name and to a header path.
  const std::vector<std::vector<std::string>> refused = {
      {"-p", dir67 + "x"},
      {"-p", "C:\\" + std::string(77, 'x')},
      {std::string(80, 'a')},
      {"all.lst", std::string(80, 'n')},
      {"-ha" + std::string(80, 'h')},
  };
  for (const auto& args : refused) {
    RunResult r = Run(args);
    EXPECT_EQ(r.exitCode, 1) << args.back();
    EXPECT_EQ(r.err.rfind("Quillet: the ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("longer than 79 characters"), std::string::npos) << r.err;
    EXPECT_FALSE(board.Exists("C/BBS/ALLFILES.LST"));
    // In the fourth row the first list name is valid and only the second is too long, so both must
    // be checked before either list is created.
    EXPECT_FALSE(board.Exists("C/BBS/all.lst"));
  }
}

TEST_F(OneArea, PositionalArgumentsNameTheListsAndTheLastOneWins) {
  RunResult r = Run({"a.lst", "b.lst", "c.lst"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(board.Exists("C/BBS/a.lst"));
  // The third name replaces the second before any list is opened, so b.lst must not even exist as
  // an empty file.
  EXPECT_FALSE(board.Exists("C/BBS/b.lst"));
  EXPECT_NE(List("c.lst").find("NEW.ZIP"), std::string::npos);
  // An empty positional argument leaves its list at the default.
  r = Run({"", "x.lst"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(board.Exists("C/BBS/x.lst"));
  // The first run wrote its new files to c.lst, so NEWFILES.LST can only come from this run. That
  // makes x.lst the all-files list: the empty argument did not use up the first position.
  EXPECT_TRUE(board.Exists("C/BBS/NEWFILES.LST"));
}

TEST_F(OneArea, ListThatCannotBeCreatedEndsTheRunWithCode2) {
  // The all-files list is created first, so the failure of the second one comes when ALL.LST
  // already exists.
  RunResult r = Run({"ALL.LST", "NODIR\\NEW.LST"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.err, "Quillet: Fatal error creating NODIR\\NEW.LST - No such file or directory\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(List("ALL.LST"), "");  // already created: stays behind, empty

  // A list that another process holds exclusively cannot be created either, and is not
  // truncated by the attempt.
  board.Write("C/BBS/HELD.LST", "held");
  int fd = ::open(board.Host("C/BBS/HELD.LST").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  // The lock belongs to this open descriptor and must last until the run has ended, so the
  // descriptor is closed only afterwards. LOCK_NB makes a lock that can't be had fail the test
  // instead of blocking it.
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  r = Run({"HELD.LST"});
  ::close(fd);
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.err, "Quillet: Fatal error creating HELD.LST - Permission denied\n");
  EXPECT_EQ(List("HELD.LST"), "held");
  // The run ends at the first list that fails, before the new-files list is created.
  EXPECT_FALSE(board.Exists("C/BBS/NEWFILES.LST"));
}

TEST_F(QuilletTest, EmptyOrUnselectedConfigurationLeavesNoListAtAll) {
  // The second configuration has one area at level 61, just above the default limit of 60, so it
  // is read but not selected.
  for (const std::string& filecfg : {std::string(), Area("High", "C:\\BBS\\L.BBS", "C:\\BBS\\", 61)}) {
    board.Source("filecfg.txt", filecfg);
    board.Source("l.bbs", "F.ZIP x\n");
    board.Source("tree.txt", "text C:\\BBS\\L.BBS l.bbs\n");
    ASSERT_EQ(board.Build(), "");
    // Both files exist beforehand, so their absence after the run shows that they were deleted and
    // not merely never created.
    board.Write("C/BBS/ALLFILES.LST", "earlier");
    board.Write("C/BBS/NEWFILES.LST", "earlier");
    RunResult r = Run({});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, kProcessing);
    EXPECT_FALSE(board.Exists("C/BBS/ALLFILES.LST"));  // created (truncated), then deleted
    EXPECT_FALSE(board.Exists("C/BBS/NEWFILES.LST"));
  }
}

TEST_F(QuilletTest, IncompleteLastRecordIsIgnored) {
  // A line of text only keeps both counts at 0, so the console line depends on the records alone.
  board.Source("l.bbs", "-- x\n");
  Make(Area("One", "C:\\BBS\\L.BBS", "C:\\BBS\\") + Area("Two", "C:\\BBS\\L.BBS", "C:\\BBS\\"),
       "text C:\\BBS\\L.BBS l.bbs\n");
  std::string config = board.Read("C/BBS/FILECFG.COR").value();
  ASSERT_EQ(config.size(), 2u * 266);
  // The second record keeps 265 of its 266 bytes. One missing byte is enough to drop the whole
  // area, without an error message.
  board.Write("C/BBS/FILECFG.COR", config.substr(0, 266 + 265));
  RunResult r = Run({});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, std::string(kProcessing) + "0001: One, 0 files, 0 new.\n");
}

// Which areas a run lists, by level and CD-ROM flag; area numbers count every record.
TEST_F(QuilletTest, AreaSelectionByLevelAndCdromMode) {
  board.Source("l.bbs", "F.ZIP file\n");
  board.Source("cd.bbs", "F.ZIP 1 01-05-94 file\n");
  // Flag2, NoDir and the area without a name appear in no expected output, whatever the options.
  // They still take numbers 4 to 6, which is why Top is 0007.
  Make(Area("Level60", "C:\\BBS\\L.BBS", "C:\\BBS\\", 60) + Area("Level61", "C:\\BBS\\L.BBS", "C:\\BBS\\", 61) +
           Area("Disc", "C:\\BBS\\CD.BBS", "D:\\", 10, 1) + Area("Flag2", "C:\\BBS\\L.BBS", "C:\\BBS\\", 10, 2) +
           Area("NoDir", "C:\\BBS\\L.BBS", "") + Area("", "C:\\BBS\\L.BBS", "C:\\BBS\\") +
           Area("Top", "C:\\BBS\\L.BBS", "C:\\BBS\\", 65535),
       "text C:\\BBS\\L.BBS l.bbs\ntext C:\\BBS\\CD.BBS cd.bbs\nfile C:\\BBS\\F.ZIP 1 today\n");
  const std::string l60 = "0001: Level60, 1 files, 1 new.\n", l61 = "0002: Level61, 1 files, 1 new.\n",
                    disc = "0003: Disc, 1 files, 0 new.\n", top = "0007: Top, 1 files, 1 new.\n";
  struct Case {
    std::vector<std::string> args;
    std::string areas;
    bool newList;
  };
  // Level 0 lifts the limit, so even Top at 65535 is listed. Text after the c of -cdrom is
  // ignored. A second -c narrows the run to the disc as -o alone does, whereas -c followed by -o
  // lists both kinds.
  const Case cases[] = {
      {{}, l60, true},
      {{"-s", "61"}, l60 + l61, true},
      {{"-s", "0"}, l60 + l61 + top, true},
      {{"-s65535"}, l60 + l61 + top, true},
      {{"-s", "x"}, l60 + l61 + top, true},  // no value: 0, every level (x is a list path)
      {{"-c"}, l60 + disc, true},
      {{"-cdrom"}, l60 + disc, true},
      {{"-o"}, "0003: Disc, 1 files, 0 new.\n", false},
      {{"-c", "-C"}, "0003: Disc, 1 files, 0 new.\n", false},
      {{"-c", "-o"}, l60 + disc, true},
  };
  for (const Case& c : cases) {
    // The marker is written again for each row, because a run that makes a new-files list replaces
    // it.
    board.Write("C/BBS/NEWFILES.LST", "earlier");
    RunResult r = Run(c.args);
    std::string label;
    for (const std::string& a : c.args) label += a + " ";
    EXPECT_EQ(r.exitCode, 0) << label;
    EXPECT_EQ(r.out, kProcessing + c.areas) << label;
    // Without a new-files list the file of that name is left as it was.
    EXPECT_EQ(List("NEWFILES.LST") == "earlier", !c.newList) << label;
  }
}

}  // namespace
}  // namespace quillet_test
