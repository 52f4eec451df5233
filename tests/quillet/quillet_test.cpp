// Quillet end to end: lists, console output and exit codes on fixture boards.
#include <cctype>
#include <set>
#include <sstream>

#include "tests/quillet/quillet_fixture.h"

namespace quillet_test {
namespace {

// The first words of a list's file-entry lines (lines that follow its title, not text lines).
std::set<std::string> EntryNames(const std::string& list) {
  std::set<std::string> names;
  std::istringstream lines(list);
  for (std::string line; std::getline(lines, line);) {
    if (line.size() > 30 && line[0] != ' ' && line[0] != '\xC4' &&
        (line.find("k ") == 19 || line.find("Off-Line") == 22))
      names.insert(line.substr(0, line.find(' ')));
  }
  return names;
}

TEST_F(QuilletTest, OrdinaryAreaGivesEntriesTextAndTotalsByteForByte) {
  board.Source("util.bbs",
               " Indented heading\n"
               "GAME.ZIP   Arcade game\n"
               "   second line of the description\n"
               "SMALL1.ZIP Small one\n"
               "small2.zip\tTab separated\n"
               "LONER.ZIP\n"
               "BLANK.ZIP \n"
               "MISSING.ZIP Moved to tape\n"
               "Utilities for DOS\n"
               "------------------\n"
               "SUBDIR A folder\n"
               ".HIDDEN.ZIP A hidden file\n"
               "*.ZIP wildcard\n"
               "\n");
  // DOS text: CR bytes dropped, Ctrl-Z ends the listing; a line over 1023 characters is read
  // as two.
  board.Source("raw.bbs", "A.ZIP x\r\nB.ZIP\r y\r\n " + std::string(1100, 'x') + "\r\n\x1A" "C.ZIP z\r\n");
  Make(Area("Utilities", "C:\\BBS\\UTIL\\FILES.BBS", "C:\\BBS\\UTIL\\") +
           Area("Raw", "C:\\BBS\\RAW\\FILES.BBS", "C:\\BBS\\RAW"),
       "text C:\\BBS\\UTIL\\FILES.BBS util.bbs\n"
       "file C:\\BBS\\UTIL\\GAME.ZIP 123456 1994-01-05\n"
       "file C:\\BBS\\UTIL\\small1.zip 600 1994-02-03\n"
       "file C:\\BBS\\UTIL\\SMALL2.ZIP 600 1994-12-31\n"
       "file C:\\BBS\\UTIL\\LONER.ZIP 10 1994-01-01\n"
       "file C:\\BBS\\UTIL\\BLANK.ZIP 2048 1993-06-17\n"
       "file C:\\BBS\\UTIL\\.HIDDEN.ZIP 10 1994-01-01\n"
       "file C:\\BBS\\UTIL\\ZIPPED.ZIP 10 1994-01-01\n"
       "dir  C:\\BBS\\UTIL\\SUBDIR\n"
       "raw  C:\\BBS\\RAW\\FILES.BBS raw.bbs\n");

  RunResult r = Run({});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, std::string(kProcessing) + "0001: Utilities, 7 files, 0 new.\n0002: Raw, 2 files, 0 new.\n");
  EXPECT_EQ(r.err, "");
  // Totals: 126704 bytes make 123k, although the entries show 120k + 0k + 0k + 2k; off-line
  // files count as files and add no bytes.
  EXPECT_EQ(List(), Title("Utilities") +
                        " Indented heading\r\n"
                        "GAME.ZIP        120k 05-Jan-94 Arcade game\r\n"
                        "   second line of the description\r\n"
                        "SMALL1.ZIP        0k 03-Feb-94 Small one\r\n"
                        "SMALL2.ZIP        0k 31-Dec-94 Tab separated\r\n"
                        "LONER.ZIP\r\n"
                        "BLANK.ZIP         2k 17-Jun-93 \r\n"
                        "MISSING.ZIP           Off-Line Moved to tape\r\n"
                        "UTILITIES             Off-Line for DOS\r\n"
                        "------------------\r\n"
                        "SUBDIR                Off-Line A folder\r\n"
                        ".HIDDEN.ZIP A hidden file\r\n"
                        "*.ZIP wildcard\r\n"
                        "\r\n" +
                        Totals("Utilities", "        7", "     123") + Title("Raw") +
                        "A.ZIP                 Off-Line x\r\n"
                        "B.ZIP                 Off-Line y\r\n"
                        " " + std::string(1022, 'x') + "\r\n" + std::string(78, 'x') + "\r\n" +
                        Totals("Raw", "        2", "       0") + kTrailer);
  // No area had a new file: the new-files list is created and deleted again.
  EXPECT_FALSE(board.Exists("C/BBS/NEWFILES.LST"));
}

TEST_F(QuilletTest, CdromAreaTakesSizeAndDateFromTheListing) {
  board.Source("cd.bbs",
               " Heading\n"
               "GAME.ZIP 123456 01-05-94 Arcade game\n"
               "GAME2.ZIP 123456\n"
               "BIG.ZIP 4294967294 02-29-96   Max size\n"
               "BIG2.ZIP 4294967294 02-29-96 Max again\n"
               "GONE.ZIP 4294967295 03-15-94 Not on disc\n"
               "BAD.ZIP 12 13-40-94 Bad month\n"
               "SHORT.ZIP 7 1-2\n"
               "NODATE.ZIP abc\n"
               "lone.zip\n"
               "ODD.ZIP 5 01-05-2003 wide year\n");
  Make(Area("CD", "C:\\BBS\\CD.BBS", "D:\\", 10, 1), "text C:\\BBS\\CD.BBS cd.bbs\n");

  RunResult r = Run({"-o"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, std::string(kProcessing) + "0001: CD, 8 files, 0 new.\n");
  // The byte total is not cut to 32 bits: two files near 4 GiB still add up.
  EXPECT_EQ(List(), Title("CD") +
                        " Heading\r\n"
                        "GAME.ZIP        120k 05-Jan-94 Arcade game\r\n"
                        "GAME2.ZIP 123456\r\n"
                        "BIG.ZIP       4194303k 29-Feb-96 Max size\r\n"
                        "BIG2.ZIP      4194303k 29-Feb-96 Max again\r\n"
                        "GONE.ZIP              Off-Line Not on disc\r\n"
                        "BAD.ZIP           0k 40-\?\?\?-94 Bad month\r\n"
                        "SHORT.ZIP         0k 00-Jan-00 \r\n"
                        "NODATE.ZIP        0k 00-\?\?\?-00 \r\n"
                        "lone.zip\r\n"
                        "ODD.ZIP           0k 05-Jan-2003 03 wide year\r\n" +
                        Totals("CD", "        8", " 8388728") + kTrailer);
  EXPECT_FALSE(board.Exists("C/BBS/NEWFILES.LST"));
}

TEST_F(QuilletTest, TitleLineIsAlways79Characters) {
  const std::string rule = "\xC4";
  struct Case {
    std::size_t length;
    std::string expected;  // built from the name N...N of that length
  };
  auto n = [](std::size_t k) { return std::string(k, 'N'); };
  const Case cases[] = {
      {72, rule + "[ " + n(72) + " ]" + rule + "-"},
      {73, rule + "[ " + n(73) + " ]" + rule},  // fills the field: no hyphen
      {74, rule + "[ " + n(74) + " ]"},         // the final 0xC4 goes first,
      {75, rule + "[ " + n(75) + " "},          // then the closing bracket,
      {76, rule + "[ " + n(76)},                // then the blank,
      {80, rule + "[ " + n(76)},                // then the end of the name (80: no terminator)
  };
  std::string filecfg;
  for (const Case& c : cases) filecfg += Area(n(c.length), "C:\\BBS\\L.BBS", "C:\\BBS\\");
  board.Source("l.bbs", "-- text only\n");
  Make(filecfg, "text C:\\BBS\\L.BBS l.bbs\n");

  RunResult r = Run({});
  EXPECT_EQ(r.exitCode, 0);
  std::string expected;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    char number[24];
    std::snprintf(number, sizeof number, "%04zu", i + 1);
    EXPECT_EQ(cases[i].expected.size(), 79u) << cases[i].length;
    // An area of text lines only still gets a title and totals of 0 files and 0k.
    expected += "\r\n" + cases[i].expected + "\r\n\r\n-- text only\r\n" +
                Totals(n(cases[i].length), "        0", "       0");
    EXPECT_NE(r.out.find(std::string(number) + ": " + n(cases[i].length) + ", 0 files, 0 new.\n"),
              std::string::npos);
  }
  EXPECT_EQ(List(), expected + kTrailer);
}

// A file is new when it is at most N days older than today; files dated later are new too.
struct AgeCase {
  std::vector<std::string> args;
  int age;  // the N the arguments give; -1: the cut-off wraps and nothing is new
};

void PrintTo(const AgeCase& c, std::ostream* os) {
  for (const std::string& a : c.args) *os << "'" << a << "' ";
  *os << "age " << c.age;
}

class NewFileAge : public QuilletTest, public ::testing::WithParamInterface<AgeCase> {};

TEST_P(NewFileAge, DatedNDaysAgoIsNewAndNPlusOneIsNot) {
  const AgeCase& c = GetParam();
  int age = c.age < 0 ? 30 : c.age;
  board.Source("new.bbs",
               "IN.ZIP Inside\n   continuation of IN\nOUT.ZIP Outside\nFUTURE.ZIP Later\n");
  Make(Area("New", "C:\\BBS\\NEW.BBS", "C:\\BBS\\FILES\\"),
       "text C:\\BBS\\NEW.BBS new.bbs\n"
       "file C:\\BBS\\FILES\\IN.ZIP 100 today-" + std::to_string(age) + "\n"
       "file C:\\BBS\\FILES\\OUT.ZIP 100 today-" + std::to_string(age + 1) + "\n"
       "file C:\\BBS\\FILES\\FUTURE.ZIP 100 today+3\n");

  RunResult r = Run(c.args);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string all = board.Read("C/BBS/ALLFILES.LST").value_or(board.Read("C/BBS/abc").value_or(""));
  EXPECT_EQ(EntryNames(all), (std::set<std::string>{"IN.ZIP", "OUT.ZIP", "FUTURE.ZIP"}));
  if (c.age < 0) {
    EXPECT_FALSE(board.Exists("C/BBS/NEWFILES.LST"));
    EXPECT_NE(r.out.find(", 3 files, 0 new.\n"), std::string::npos);
    return;
  }
  const std::string fresh = List("NEWFILES.LST");
  EXPECT_EQ(EntryNames(fresh), (std::set<std::string>{"IN.ZIP", "FUTURE.ZIP"}));
  // Only an entry's own line reaches the new-files list, never its continuation lines.
  EXPECT_EQ(fresh.find("continuation"), std::string::npos);
  EXPECT_NE(all.find("continuation"), std::string::npos);
  EXPECT_EQ(fresh.substr(0, Title("New").size()), Title("New"));
  EXPECT_NE(fresh.find(Totals("New", "        2", "       0") + kTrailer), std::string::npos);
  EXPECT_NE(r.out.find(", 3 files, 2 new.\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, NewFileAge,
    ::testing::Values(AgeCase{{}, 30}, AgeCase{{"-n", "7"}, 7}, AgeCase{{"-N7"}, 7}, AgeCase{{"/n7"}, 7},
                      AgeCase{{"-n+7"}, 7}, AgeCase{{"-n", "0"}, 14}, AgeCase{{"-n"}, 14},
                      AgeCase{{"-n", "abc"}, 14},  // abc is then the all-files list
                      AgeCase{{"-n70000"}, 4464}, AgeCase{{"-n", "65535"}, -1}),
    [](const ::testing::TestParamInfo<AgeCase>& param) {
      std::string name = "Case" + std::to_string(param.index);
      for (const std::string& a : param.param.args)
        for (char c : a) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

// Two-digit years would read 1975 as 2075 (new) and 2085 as 1985 (old); dates outside 1980 to
// 2079 are tested at the nearer end of that span instead, and shown as they are.
TEST_F(QuilletTest, DatesOutsideTheDayCountSpanAreNotWrapped) {
  board.Source("l.bbs", "OLD.ZIP Before 1980\nLATER.ZIP After 2079\n");
  Make(Area("Odd dates", "C:\\BBS\\L.BBS", "C:\\BBS\\"),
       "text C:\\BBS\\L.BBS l.bbs\n"
       "file C:\\BBS\\OLD.ZIP 1024 1975-06-01\n"
       "file C:\\BBS\\LATER.ZIP 1024 2085-01-02\n");
  RunResult r = Run({});
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_NE(List().find("OLD.ZIP           1k 01-Jun-75 Before 1980\r\n"
                        "LATER.ZIP         1k 02-Jan-185 After 2079\r\n"),
            std::string::npos)
      << List();
  EXPECT_EQ(EntryNames(List("NEWFILES.LST")), std::set<std::string>{"LATER.ZIP"});
}

TEST_F(QuilletTest, SampleBoardListsBothKindsOfAreaAndItsNewFiles) {
  ASSERT_EQ(board.Build(SAMPLE_BOARD_DIR), "");
  RunResult r = Run({"-c"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, std::string(kProcessing) +
                       "0001: General Utilities, 8 files, 4 new.\n"
                       "0003: Games, 4 files, 1 new.\n"
                       "0005: Shareware CD-ROM Volume 1, 3 files, 0 new.\n");
  const std::string all = List();
  EXPECT_EQ(all.rfind("              ******", 0), 0u);  // the board's header comes first
  EXPECT_NE(all.find("   List made "), std::string::npos);
  EXPECT_NE(all.find(", areas: All Areas  \r\n   Every file is 100% free"), std::string::npos);
  EXPECT_NE(all.find("OS2                   Off-Line Tools for OS/2"), std::string::npos);
  EXPECT_NE(all.find("\r\n.SYSOP.ZIP    The sysop's own archive"), std::string::npos);
  EXPECT_NE(all.find("GAME.ZIP        120k 05-Jan-94 Arcade game\r\n"), std::string::npos);
  EXPECT_EQ(all.find("USEREDIT"), std::string::npos);  // its area is above level 60
  EXPECT_EQ(EntryNames(List("NEWFILES.LST")),
            (std::set<std::string>{"PKZ204G.EXE", "LHA213.EXE", "ARJ241A.EXE", "DISKFIX.ZIP", "DOOM19S.ZIP"}));
}

TEST_F(QuilletTest, ComposedFilePathOver79CharactersCountsAsNotFound) {
  // "C:\BBS\" + 63 or 64 characters + "\" + "FILE.ZIP": 79 and 80 characters.
  const std::string dir79 = "C:\\BBS\\" + std::string(63, 'D') + "\\";
  const std::string dir80 = "C:\\BBS\\" + std::string(64, 'D') + "\\";
  board.Source("l.bbs", "FILE.ZIP desc\n");
  Make(Area("Fits", "C:\\BBS\\L.BBS", dir79) + Area("Long", "C:\\BBS\\L.BBS", dir80),
       "text C:\\BBS\\L.BBS l.bbs\n"
       "file " + dir79 + "FILE.ZIP 2048 1994-01-05\n"
       "file " + dir80 + "FILE.ZIP 2048 1994-01-05\n");
  RunResult r = Run({});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(List(), Title("Fits") + "FILE.ZIP          2k 05-Jan-94 desc\r\n" + Totals("Fits", "        1", "       2") +
                        Title("Long") + "FILE.ZIP              Off-Line desc\r\n" + Totals("Long", "        1", "       0") +
                        kTrailer);
}

TEST_F(QuilletTest, UnreadableListingSkipsTheAreaAndTheRunGoesOn) {
  board.Source("l.bbs", "-- text\n");
  Make(Area("Gone", "C:\\BBS\\NOPE.BBS", "C:\\BBS\\") + Area("Here", "C:\\BBS\\L.BBS", "C:\\BBS\\"),
       "text C:\\BBS\\L.BBS l.bbs\n");
  RunResult r = Run({});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, std::string(kProcessing) + "0001: Gone0002: Here, 0 files, 0 new.\n");
  EXPECT_EQ(r.err, " (skipped)\n  Can't access list 'C:\\BBS\\NOPE.BBS' No such file or directory\n");
  EXPECT_EQ(List(), Title("Here") + "-- text\r\n" + Totals("Here", "        0", "       0") + kTrailer);
}

}  // namespace
}  // namespace quillet_test
