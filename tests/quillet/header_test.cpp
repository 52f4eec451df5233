// Header templates: the formatter on its own, and header files in front of the lists.
#include <ctime>

#include "programs/quillet/header_template.h"
#include "tests/quillet/quillet_fixture.h"

namespace quillet_test {
namespace {

// Each row feeds one template line through the formatter with the same three values. A %s takes
// the next value in order, so the rows also show what happens when a line has fewer or more
// conversions than values.
TEST(HeaderTemplate, ExpandsOnlyStringConversionsAndDoubledPercentSigns) {
  const quillet::HeaderValues values = {"TIME", "Non-CDROM", "New Files"};
  struct Case {
    const char* line;
    const char* expected;
  };
  // Width and precision act as in printf: %-12.3s cuts TIME to TIM and adds nine blanks on the
  // right. In %012s the zero flag still pads with blanks, three of them before the nine characters
  // of Non-CDROM.
  const Case cases[] = {
      {"Files list %s - %s %s\n", "Files list TIME - Non-CDROM New Files\n"},
      {"[%8s][%-6s|][%.3s]", "[    TIME][Non-CDROM|][New]"},
      {"[%-12.3s][%012s][%+ #s]", "[TIM         ][   Non-CDROM][New Files]"},
      {"100%% %s", "100% TIME"},
      {"%s%s%s[%s][%3s]", "TIMENon-CDROMNew Files[][   ]"},  // a fourth %s is empty text
      {"%d %i %x %c %p %n %ls %*s %5.2f", "%d %i %x %c %p %n %ls %*s %5.2f"},  // copied as they stand
      {"%d then %s", "%d then TIME"},  // a non-conversion takes no value
      {"end %", "end %"},
      {"%5", "%5"},
      {"%99999999999s", nullptr},  // width capped: checked below
  };
  for (const Case& c : cases) {
    std::string out;
    quillet::ExpandHeaderLine(c.line, values, out);
    // A null expected text marks the capped width: the result is then 4092 blanks and the four
    // letters of TIME, 4096 characters in all.
    if (c.expected)
      EXPECT_EQ(out, c.expected) << c.line;
    else
      EXPECT_EQ(out, std::string(4096 - 4, ' ') + "TIME") << c.line;
  }
}

TEST(HeaderTemplate, StartTimeTextAndMonthNames) {
  // std::tm counts years from 1900 and months from 0, so 94 and 0 stand for January 1994. The
  // weekday is set by hand and must suit the date.
  std::tm t{};
  t.tm_year = 94;
  t.tm_mon = 0;
  t.tm_mday = 3;
  t.tm_hour = 14;
  t.tm_min = 5;
  t.tm_sec = 9;
  t.tm_wday = 1;
  EXPECT_EQ(quillet::StartTimeText(t), "Mon Jan 03 14:05:09 1994");
  t = {};
  t.tm_year = 103;
  t.tm_mon = 11;
  t.tm_mday = 31;
  t.tm_hour = 23;
  t.tm_min = 59;
  t.tm_sec = 58;
  t.tm_wday = 3;
  EXPECT_EQ(quillet::StartTimeText(t), "Wed Dec 31 23:59:58 2003");
  // Unlike tm_mon, the argument counts from 1, so 9 gives Sep. Values on either side of 1 to 12
  // must give the placeholder.
  EXPECT_EQ(quillet::MonthAbbreviation(0), "???");
  EXPECT_EQ(quillet::MonthAbbreviation(13), "???");
  EXPECT_EQ(quillet::MonthAbbreviation(-1), "???");
  EXPECT_EQ(quillet::MonthAbbreviation(9), "Sep");
}

// The start time as a header shows it, for every second from `from` to `to`.
std::vector<std::string> TimesBetween(std::time_t from, std::time_t to) {
  // Both ends are included, so equal times give one text. If the clock is set back between the two
  // readings, the result is empty and the caller finds no match.
  std::vector<std::string> texts;
  for (std::time_t t = from; t <= to; ++t) {
    std::tm local{};
    ::localtime_r(&t, &local);
    texts.push_back(quillet::StartTimeText(local));
  }
  return texts;
}

class Headers : public QuilletTest {
 protected:
  // NEW.ZIP is dated today, so a default run fills both lists. No header file exists yet; each
  // test writes the ones it needs.
  void SetUp() override {
    board.Source("l.bbs", "NEW.ZIP A new file\n");
    board.Source("cd.bbs", "CD.ZIP 1 01-05-94 On disc\n");
    Make(Area("Area", "C:\\BBS\\L.BBS", "C:\\BBS\\") + Area("Disc", "C:\\BBS\\CD.BBS", "D:\\", 10, 1),
         "text C:\\BBS\\L.BBS l.bbs\ntext C:\\BBS\\CD.BBS cd.bbs\nfile C:\\BBS\\NEW.ZIP 100 today\n");
  }
};

TEST_F(Headers, HeaderShowsStartTimeSelectionAndListTitle) {
  // The name is in lower case here and in upper case in the next test; the default header must be
  // found under both spellings.
  board.Write("C/BBS/quillet.hdr", "Files list %s - %s %s\r\n");
  struct Case {
    std::vector<std::string> args;
    std::string selection;
  };
  const Case cases[] = {{{}, "Non-CDROM"}, {{"-c"}, "All Areas"}, {{"-c", "-o"}, "CDROM Only"}};
  for (const Case& c : cases) {
    // The program reads its own clock, so its start time is only known to lie between these two
    // readings.
    const std::time_t before = std::time(nullptr);
    RunResult r = Run(c.args);
    const std::time_t after = std::time(nullptr);
    ASSERT_EQ(r.exitCode, 0);
    bool matched = false;
    for (const std::string& when : TimesBetween(before, after)) {
      // In the all-files list the third %s is empty, which leaves the blank before it at the end
      // of the line.
      const std::string all = "Files list " + when + " - " + c.selection + " \r\n" + Title("Area");
      const std::string fresh = "Files list " + when + " - " + c.selection + " New Files\r\n" + Title("Area");
      // Both prefixes are tested against the same second, so the two lists must show one common
      // start time.
      if (List().rfind(all, 0) == 0 && List("NEWFILES.LST").rfind(fresh, 0) == 0) matched = true;
    }
    EXPECT_TRUE(matched) << c.selection << "\n" << List() << "\n" << List("NEWFILES.LST");
  }
}

TEST_F(Headers, HeaderLastLineWithoutLineEndIsCompletedByTheTitle) {
  board.Write("C/BBS/QUILLET.HDR", "Line one\nLast line");
  RunResult r = Run({});
  ASSERT_EQ(r.exitCode, 0);
  // Title begins with a line end, and this is what finishes "Last line"; no extra one may appear
  // between them.
  EXPECT_EQ(List().rfind("Line one\r\nLast line" + Title("Area") + "NEW.ZIP ", 0), 0u) << List();
}

TEST_F(Headers, HeaderOptionsPickTheFileForEachList) {
  // Each header file holds a different word, so the first line of a list tells which file was
  // read.
  board.Write("C/BBS/QUILLET.HDR", "DEFAULT\n");
  board.Write("C/BBS/ll.hdr", "LL\n");
  board.Write("C/BBS/ew.hdr", "EW\n");
  board.Write("C/BBS/files.hdr", "FILES\n");
  board.Write("C/BBS/x.hdr", "X\n");
  struct Case {
    std::vector<std::string> args;
    std::string all, fresh;  // the first line of each list
  };
  const Case cases[] = {
      {{"-hall.hdr"}, "LL", "DEFAULT"},   // -ha with the path ll.hdr
      {{"-hnew.hdr"}, "DEFAULT", "EW"},   // -hn with the path ew.hdr
      {{"-hfiles.hdr"}, "FILES", "FILES"},
      {{"-h"}, "DEFAULT", "DEFAULT"},     // last argument: both stay at the default
      {{"-ha", "x.hdr"}, "X", "DEFAULT"},
      {{"/HN", "x.hdr"}, "DEFAULT", "X"},
      {{"-h", "x.hdr", "-hn"}, "X", "DEFAULT"},  // an empty value restores the default
      {{"-h", "missing.hdr"}, "", ""},    // no header file: the list starts with its first area
  };
  for (const Case& c : cases) {
    RunResult r = Run(c.args);
    ASSERT_EQ(r.exitCode, 0) << c.args[0];
    auto head = [](const std::string& text) { return text.empty() ? "" : text + "\r\n"; };
    // The title must follow directly, so a second header line or a wrongly added one would fail as
    // well.
    EXPECT_EQ(List().rfind(head(c.all) + Title("Area"), 0), 0u) << c.args[0] << "\n" << List();
    EXPECT_EQ(List("NEWFILES.LST").rfind(head(c.fresh) + Title("Area"), 0), 0u) << c.args[0];
  }
}

}  // namespace
}  // namespace quillet_test
