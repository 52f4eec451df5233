// LOGVIEW under the scripted host: dialogues, screens, the log file and the activity log.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "modules/logview/logview.h"
#include "logview_fixture.h"
#include "scripted_host.h"
#include "tests/support/faults/fault_injector.h"

namespace {

using logview_fixture::Answers;
using logview_fixture::Call;

// Runs LogviewMain against a scripted host and checks what the caller sees and what becomes of
// BINLOG.CV. A test that reaches the questions writes the log and queues the caller's answers
// before Run, since the module reads both while it runs. Afterwards it compares the whole text,
// the record numbers picked out of it, or the bytes of the log file. Problems() then tells whether
// the dialogue asked more or less than was scripted. Each run gets a new host, so the shared
// tables of calls and filter cases are only read and no case depends on another.
constexpr const char* kModule = "C:\\BBS\\LOGVIEW";

// The literal is split because a hex escape takes in every hex digit that follows: unsplit, the E
// of Enter would join \x07 and make \x7E. The other split literals here, such as those before
// BINLOG, Browse or a date, need it for the same reason.
const std::string kEnd = "\n\x03[\x07" "Enter\x03]\t";

// The column titles and the rule under them.
const std::string kTitles =
    "\x07" "Rec  Date     Login Logof OLn Li   Baud  DnK  UpK Yl Name\n"
    "\x05" "---- -------- ----- ----- --- -- ------ ---- ---- -- --------------------------\n";

// Builds the top of a browse screen as the module should print it, so Header("FWD", 407, 2) holds
// "Browse FWD    407 bytes   2 records" above the column titles. The byte count is that of the
// whole file, including a partial record at its end.
std::string Header(const char* direction, unsigned long bytes, unsigned long records) {
  char head[256];
  std::snprintf(head, sizeof head,
                "\x03\x0c" "BINLOG.CV  \x02" "Browse %s    %lu bytes   %lu records\n\n", direction,
                bytes, records);
  return std::string(head) + kTitles;
}

// The four questions as they appear when no follow-up is asked, so this fits only answers that
// leave the lines, name and days empty. Apart from the verbs, the last question differs between
// the modes: browsing selects newer records, purging kills older ones.
std::string Prompts(bool purge) {
  return purge ? "\n\x07Kill Local, Remote or All logins ? [l,r,A,ESC] "
                 "\n\x07Kill 1 to 4 line numbers (0 for all) ? "
                 "\n\x07Kill/Leave by which name (Blank=All) ? "
                 "\n\x07Kill/Leave records older than how many days old (0 for all) ? "
               : "\n\x07Select Local, Remote or All logins ? [l,r,A,ESC] "
                 "\n\x07Select 1 to 4 line numbers (0 for all) ? "
                 "\n\x07Select/Exclude by which name (Blank=All) ? "
                 "\n\x07Select/Exclude records newer than how many days old (0 for all) ? ";
}

// ---- command dispatch ------------------------------------------------------------------------

TEST(LogviewCommand, UsageForNoCommandOrAnUnknownOne) {
  // PACKX shows that a command must match as a whole word, not just by its beginning, and the
  // empty string that a blank word counts as unknown.
  const std::vector<std::vector<std::string>> cases = {
      {kModule}, {kModule, "BROWSE"}, {kModule, "PACKX", "BFWD"}, {kModule, ""}};
  for (const auto& args : cases) {
    scripted::Host host;
    host.WriteBoardFile("BINLOG.CV", "");
    EXPECT_EQ(host.Run(LogviewMain, args), 0);
    EXPECT_EQ(host.AllText(),
              "\n\n\x07 - Usage -\n\n\x03" "LOGVIEW [ BFWD | BREV | PACK ]\n\n\t")
        << args.size();
    // The usage text waits for the caller once; leaving by Esc, tested at the end, does not wait
    // at all.
    EXPECT_EQ(host.Pauses(), 1);
    EXPECT_EQ(host.Problems(), "");
  }
}

TEST(LogviewCommand, UsageNamesTheModuleWhateverPathItWasLoadedFrom) {
  // The three paths differ in what has to be stripped: folders and .so, nothing, and a drive
  // letter without a backslash plus .EXE.
  for (const char* path : {"/usr/lib/corvane/modules/LOGVIEW.so", "LOGVIEW", "C:LOGVIEW.EXE"}) {
    scripted::Host host;
    host.WriteBoardFile("BINLOG.CV", "");
    EXPECT_EQ(host.Run(LogviewMain, {path, "NOPE"}), 0);
    EXPECT_EQ(host.AllText(), "\n\n\x07 - Usage -\n\n\x03" "LOGVIEW [ BFWD | BREV | PACK ]\n\n\t")
        << path;
  }
}

TEST(LogviewCommand, CommandWordsIgnoreCaseAndFurtherWords) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"bfwd", "Browse FWD"}, {"BRev", "Browse REV"}, {"pack", "Purging"}};
  for (const auto& [word, seen] : cases) {
    scripted::Host host;
    host.WriteBoardFile("BINLOG.CV", "");
    logview_fixture::Script(host, Answers{}, word == "pack");
    EXPECT_EQ(host.Run(LogviewMain, {kModule, word, "extra"}), 0);
    EXPECT_NE(host.AllText().find(seen), std::string::npos) << word;
    EXPECT_EQ(host.Problems(), "") << word;
  }
}

// ---- browse: the whole screen text -----------------------------------------------------------

TEST(LogviewBrowse, DefaultsShowEveryRecordByteForByte) {
  scripted::Host host;
  // Format 0 puts the month first, which the expected text below relies on.
  host.User().SetDateFormat(0);
  std::vector<common::CallerLogRecord> records = logview_fixture::Records({
      {.name = "Ann Reader", .baud = 0, .line = 1, .loginHour = 23, .loginMinute = 50,
       .logoffHour = 0, .logoffMinute = 20, .downloadK = 12, .uploadK = 3, .yl = 2},
      {.name = "JOHN DOE", .baud = 14400, .line = 257, .loginHour = 9, .loginMinute = 5,
       .logoffHour = 10, .logoffMinute = 45, .downloadK = 1234, .uploadK = 0, .yl = -1},
  });
  // The fixture dates its records relative to today, so fixed dates are set here to make the text
  // the same on any day.
  records[0].setDate(25, 12, 95);
  records[1].setDate(1, 3, 96);
  // Two records of 200 bytes and the 7 bytes of "partial" make the 407 bytes in the header. The
  // incomplete record is neither counted nor shown.
  host.WriteBoardFile("BINLOG.CV", logview_fixture::Bytes(records) + "partial");
  logview_fixture::Script(host, Answers{}, false);
  EXPECT_EQ(host.Run(LogviewMain, {kModule, "BFWD"}), 0);

  EXPECT_EQ(host.AllText(),
            Prompts(false) + Header("FWD", 407, 2) +
                "\x07" "0000 \x02" "12/25/95 23:50 00:20 \x05 30 \x07 1 \x01 Local \x06  12    3 "
                "\x05 2 \x03" "Ann Reader\n"
                "\x07" "0001 \x02" "03/01/96 09:05 10:45 \x05" "100 \x07" "257 \x01 14400 "
                "\x06" "1234"
                "    0 \x05-1 \x03" "JOHN DOE\n" +
                kEnd);
  EXPECT_EQ(host.Problems(), "");
  // The caller's screen shows the same, the colour bytes turned into attributes.
  EXPECT_EQ(host.Remote().Row(5),
            "0000 12/25/95 23:50 00:20  30  1  Local   12    3  2 Ann Reader");
  // Rows and columns count from 1. The header line, a blank line and the two title lines fill rows
  // 1 to 4, so the first record is on row 5; column 6 is the first digit of its date and column 35
  // the L of Local.
  EXPECT_EQ(host.Remote().At(6, 5).attribute, 0x0A);   // the date, light green
  EXPECT_EQ(host.Remote().At(35, 5).attribute, 0x0C);  // "Local", light red
}

TEST(LogviewBrowse, DateOrderFollowsTheCallersDateFormat) {
  // 0 alone means month first; 1 and 7 stand for the other values, which all must give the day
  // first.
  for (int format : {0, 1, 7}) {
    scripted::Host host;
    host.User().SetDateFormat(static_cast<std::uint8_t>(format));
    auto records = logview_fixture::Records({{.name = "Ann"}});
    // Day 25 cannot be a month, so a swapped order is certain to show.
    records[0].setDate(25, 12, 95);
    host.WriteBoardFile("BINLOG.CV", logview_fixture::Bytes(records));
    logview_fixture::Script(host, Answers{}, false);
    ASSERT_EQ(host.Run(LogviewMain, {kModule, "BFWD"}), 0);
    const std::string expected = format != 0 ? "\x02" "25/12/95 " : "\x02" "12/25/95 ";
    EXPECT_NE(host.AllText().find(expected), std::string::npos) << format;
  }
}

TEST(LogviewBrowse, ReverseNumbersFromTheLastRecord) {
  scripted::Host host;
  host.WriteBoardFile("BINLOG.CV", logview_fixture::Bytes(logview_fixture::Records(
                                       {{.name = "A"}, {.name = "B"}, {.name = "C"}})));
  logview_fixture::Script(host, Answers{}, false);
  ASSERT_EQ(host.Run(LogviewMain, {kModule, "BREV"}), 0);
  EXPECT_EQ(logview_fixture::ShownRecords(host.AllText()), (std::vector<int>{2, 1, 0}));
  EXPECT_NE(host.AllText().find("Browse REV    600 bytes   3 records"), std::string::npos);
  // The listing must go on from C to number 1, which ties the numbers to the right records: C is
  // record 2, so its line carries 0002 and the next one 0001.
  EXPECT_NE(host.AllText().find("\x03" "C\n\x07" "0001 "), std::string::npos);
}

TEST(LogviewBrowse, EmptyLogShowsTheHeaderAndTheEnd) {
  for (const char* command : {"BFWD", "BREV"}) {
    scripted::Host host;
    host.WriteBoardFile("BINLOG.CV", "");
    logview_fixture::Script(host, Answers{}, false);
    ASSERT_EQ(host.Run(LogviewMain, {kModule, command}), 0);
    // No records is not an error: the header reports 0 bytes and 0 records, the titles still
    // appear and the end text follows directly.
    EXPECT_EQ(host.AllText(), Prompts(false) +
                                  Header(std::string(command) == "BFWD" ? "FWD" : "REV", 0, 0) +
                                  kEnd);
  }
}

TEST(LogviewBrowse, SpeedsAndMinutesRightAligned) {
  struct Case {
    std::uint32_t baud;
    int inH, inM, offH, offM;
    const char* expected;  // minutes, line and speed columns
  };
  // 10:50 to 10:20 has its logoff earlier than its login on the clock, like a call past
  // midnight: it is taken as one, not shown as a negative number wrapped to 65506.
  const Case cases[] = {
      {0, 23, 50, 0, 20, "\x05 30 \x07 1 \x01 Local "},
      {300, 10, 0, 11, 30, "\x05 90 \x07 1 \x01   300 "},
      {115200, 10, 20, 10, 20, "\x05  0 \x07 1 \x01" "115200 "},
      {2400, 10, 50, 10, 20, "\x05" "1410 \x07 1 \x01  2400 "},
  };
  for (const Case& c : cases) {
    scripted::Host host;
    host.WriteBoardFile("BINLOG.CV", logview_fixture::Bytes(logview_fixture::Records(
                                         {{.name = "Ann", .baud = c.baud, .loginHour = c.inH,
                                           .loginMinute = c.inM, .logoffHour = c.offH,
                                           .logoffMinute = c.offM}})));
    logview_fixture::Script(host, Answers{}, false);
    ASSERT_EQ(host.Run(LogviewMain, {kModule, "BFWD"}), 0);
    EXPECT_NE(host.AllText().find(c.expected), std::string::npos) << c.expected;
  }
}

TEST(LogviewBrowse, StopAtTheMorePromptEndsTheListing) {
  scripted::Host host;
  host.User().SetScreenLength(10);  // 9 lines a page: the header's 3, then 6 records
  std::vector<Call> calls(30, Call{.name = "Ann"});
  host.WriteBoardFile("BINLOG.CV", logview_fixture::Bytes(logview_fixture::Records(calls)));
  logview_fixture::Script(host, Answers{}, false);
  // The pages hold 14 records in all, numbers 0 to 13, so the other 16 of the 30 must not appear.
  host.Caller().Yes().No();  // one more page, then stop
  ASSERT_EQ(host.Run(LogviewMain, {kModule, "BFWD"}), 0);
  std::vector<int> expected;
  for (int i = 0; i < 14; ++i) expected.push_back(i);
  EXPECT_EQ(logview_fixture::ShownRecords(host.AllText()), expected);
  // Stopping ends only the listing; the end text still follows the last record shown.
  EXPECT_TRUE(host.AllText().ends_with("\x03" "Ann\n" + kEnd));
  EXPECT_EQ(host.Problems(), "");
}

// The three more prompts after the header count its lines only: a stop there is disregarded.
// On a screen of 2 lines every more prompt asks, so the script also pins their number.
TEST(LogviewBrowse, StopAtTheHeaderPromptsIsDisregarded) {
  scripted::Host host;
  host.User().SetScreenLength(2);
  host.WriteBoardFile("BINLOG.CV", logview_fixture::Bytes(logview_fixture::Records(
                                       {{.name = "A"}, {.name = "B"}})));
  logview_fixture::Script(host, Answers{}, false);
  // If a No at the header were taken as a stop, no record would be shown and the two Yes answers
  // would be left over.
  host.Caller().No().No().No().Yes().Yes();  // the header's three, then one for each record
  ASSERT_EQ(host.Run(LogviewMain, {kModule, "BFWD"}), 0);
  EXPECT_EQ(logview_fixture::ShownRecords(host.AllText()), (std::vector<int>{0, 1}));
  EXPECT_TRUE(host.AllText().ends_with("\x03" "B\n" + kEnd));
  EXPECT_EQ(host.Problems(), "");
}

// A long log is read in growing blocks; every record is still shown once, in order, either way.
TEST(LogviewBrowse, LongLogsKeepTheirOrderInBothDirections) {
  std::vector<Call> calls;
  // Every seventh record from number 3 on has the wanted name: 3, 10, 17 and so on up to 1494, 214
  // in all. With matches this sparse, a record lost, repeated or misnumbered where two blocks meet
  // changes the list.
  for (int i = 0; i < 1500; ++i) calls.push_back(Call{.name = i % 7 == 3 ? "Pick Me" : "Other"});
  const std::string bytes = logview_fixture::Bytes(logview_fixture::Records(calls));
  for (bool reverse : {false, true}) {
    scripted::Host host;
    // A screen this long keeps more prompts out of the way, so none has to be scripted for the 214
    // lines.
    host.User().SetScreenLength(0xFFFF);
    host.WriteBoardFile("BINLOG.CV", bytes);
    logview_fixture::Script(host, Answers{.name = "pick me", .nameKey = '1'}, false);
    ASSERT_EQ(host.Run(LogviewMain, {kModule, reverse ? "BREV" : "BFWD"}), 0);
    std::vector<int> expected;
    for (int i = 0; i < 1500; ++i)
      if (i % 7 == 3) expected.push_back(i);
    if (reverse) std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(logview_fixture::ShownRecords(host.AllText()), expected) << reverse;
  }
}

// A record that reads short ends the module at once, without the end text: a log of 4096 bytes
// (20 records and a partial one) whose reads find its end after a few bytes.
TEST(LogviewBrowse, ShortReadEndsTheModuleAtOnce) {
  const std::string bytes = logview_fixture::Bytes(
      logview_fixture::Records(std::vector<Call>(20, Call{.name = "Ann"}))) + std::string(96, 'x');
  for (const char* command : {"BFWD", "BREV"}) {
    scripted::Host host;
    host.WriteBoardFile("BINLOG.CV", bytes);
    // Set up after the log is written and kept alive through Run, so the faults meet the module's
    // reads.
    testsupport::FaultInjector faults;
    faults.OnlyFiles("BINLOG.CV");
    // The first read yields 50 bytes, less than one record of 200, and from the second on each
    // yields 0 as at the end of the file. Asking again for the rest therefore cannot complete a
    // record.
    faults.Short(testsupport::FileCall::Read, 1, 50);
    faults.Short(testsupport::FileCall::Read, 2, 0, testsupport::Times::FromThenOn);
    logview_fixture::Script(host, Answers{}, false);
    ASSERT_EQ(host.Run(LogviewMain, {kModule, command}), 0);
    EXPECT_TRUE(host.AllText().ends_with(
        "4096 bytes   20 records\n\n" + kTitles +
        "\x01" "Fatal read error on BINLOG.FD!\n"))
        << command << host.AllText();
    EXPECT_EQ(host.Problems(), "");
  }
}

TEST(LogviewBrowse, MissingLogIsReportedWithItsPath) {
  for (const char* command : {"BFWD", "PACK"}) {
    scripted::Host host;
    logview_fixture::Script(host, Answers{}, std::string(command) == "PACK");
    ASSERT_EQ(host.Run(LogviewMain, {kModule, command}), 0);
    // The error follows straight after the last question's "? ", so the file is opened only once
    // the dialogue is complete.
    EXPECT_TRUE(host.AllText().ends_with("? \x01" "Error opening 'C:\\BBS\\BINLOG.CV'\n"))
        << command;
    // A failed open must not leave an empty log behind, not even under PACK, which otherwise
    // writes the file.
    EXPECT_FALSE(host.BoardFileExists("BINLOG.CV"));
    EXPECT_EQ(host.Problems(), "");
  }
}

// ---- the filters, in both modes --------------------------------------------------------------

// Calls of every kind the filters tell apart.
const std::vector<Call> kCalls = {
    {.name = "John Doe", .baud = 0, .line = 5, .ageDays = 0},        // 0
    {.name = "JOHN DOE", .baud = 2400, .line = 7, .ageDays = 1},     // 1
    {.name = "Ann Reader", .baud = 14400, .line = 0, .ageDays = 29}, // 2
    {.name = "John Doe ", .baud = 0, .line = 257, .ageDays = 30},    // 3: trailing blank; line 1
    {.name = "Bob Smith", .baud = 9600, .line = 1, .ageDays = 31},   // 4
    {.name = "ann reader", .baud = 28800, .line = 12, .ageDays = 400}, // 5
    {.name = "Carl Jones", .baud = 0, .line = 3, .ageDays = -1},     // 6: dated tomorrow
};

// One set of answers run in both modes. The two sets agree for logins, lines and names, because S
// and K pick the same records, but the days question turns round: with 30, S shows those less than
// 30 days old while K removes those of 30 days and more.
struct FilterCase {
  const char* what;
  Answers answers;
  std::set<int> shown;    // by BFWD
  std::set<int> removed;  // by PACK with the same answers (S->K, E->L)
};

const std::set<int> kAll = {0, 1, 2, 3, 4, 5, 6};

const FilterCase kFilterCases[] = {
    {"defaults", {}, kAll, kAll},
    {"logins A", {.logins = 'A'}, kAll, kAll},
    {"logins L", {.logins = 'L'}, {0, 3, 6}, {0, 3, 6}},
    {"logins R", {.logins = 'R'}, {1, 2, 4, 5}, {1, 2, 4, 5}},
    {"lines 5 7, Enter: and line 0", {.lines = "5 7", .linesKey = '\r'}, {0, 1, 2}, {0, 1, 2}},
    {"lines 5,7, first word", {.lines = "5,7", .linesKey = '1'}, {0, 1, 2}, {0, 1, 2}},
    {"lines 5 7, second word", {.lines = "5 7", .linesKey = '2'}, {3, 4, 5, 6}, {3, 4, 5, 6}},
    {"line 1 matches 257 by its low byte (and line 0)", {.lines = "1", .linesKey = '1'}, {2, 3, 4},
     {2, 3, 4}},
    {"five numbers: the last four count", {.lines = "1 2 3 4 5", .linesKey = '1'}, {0, 6}, {0, 6}},
    {"line 257 enters as its low byte", {.lines = "257", .linesKey = '1'}, {2, 3, 4}, {2, 3, 4}},
    {"lines 0: all", {.lines = "0"}, kAll, kAll},
    {"lines starting with a non-digit: all", {.lines = "x5"}, kAll, kAll},
    {"name in lower case", {.name = "john doe", .nameKey = '1'}, {0, 1}, {0, 1}},
    {"name, Enter", {.name = "ann reader", .nameKey = '\r'}, {2, 5}, {2, 5}},
    {"name, second word", {.name = "john doe", .nameKey = '2'}, {2, 3, 4, 5, 6}, {2, 3, 4, 5, 6}},
    {"days 30, first word", {.days = "30", .daysKey = '1'}, {0, 1, 2, 6}, {3, 4, 5}},
    {"days 30, Enter", {.days = "30", .daysKey = '\r'}, {0, 1, 2, 6}, {3, 4, 5}},
    {"days 30, second word", {.days = "30", .daysKey = '2'}, {3, 4, 5}, {0, 1, 2, 6}},
    {"days 1: today and later", {.days = "1", .daysKey = '1'}, {0, 6}, {1, 2, 3, 4, 5}},
    {"days 1, second word: before today", {.days = "1", .daysKey = '2'}, {1, 2, 3, 4, 5}, {0, 6}},
    {"days 0: all", {.days = "0"}, kAll, kAll},
    {"days 00030 (five characters)", {.days = "000300", .daysKey = '1'}, {0, 1, 2, 6}, {3, 4, 5}},
    {"local and a name", {.logins = 'L', .name = "JOHN doe", .nameKey = '1'}, {0}, {0}},
    {"remote and 30 days", {.logins = 'R', .days = "30", .daysKey = '1'}, {1, 2}, {4, 5}},
    {"every question", {.logins = 'R', .lines = "7 1 12", .linesKey = '1', .name = "bob smith",
                        .nameKey = '2', .days = "400", .daysKey = '2'}, {5}, {1, 2}},
};

TEST(LogviewFilters, BrowseShowsAndPackRemovesWhatTheAnswersSelect) {
  const auto records = logview_fixture::Records(kCalls);
  for (const FilterCase& c : kFilterCases) {
    {
      scripted::Host host;
      host.WriteBoardFile("BINLOG.CV", logview_fixture::Bytes(records));
      logview_fixture::Script(host, c.answers, false);
      ASSERT_EQ(host.Run(LogviewMain, {kModule, "BFWD"}), 0);
      // A set runs in ascending order, which is also the order in which BFWD shows records.
      std::vector<int> shown(c.shown.begin(), c.shown.end());
      EXPECT_EQ(logview_fixture::ShownRecords(host.AllText()), shown) << "BFWD " << c.what;
      EXPECT_EQ(host.Problems(), "") << "BFWD " << c.what;
    }
    {
      scripted::Host host;
      host.WriteBoardFile("BINLOG.CV", logview_fixture::Bytes(records));
      logview_fixture::Script(host, c.answers, true);
      ASSERT_EQ(host.Run(LogviewMain, {kModule, "PACK"}), 0);
      std::vector<common::CallerLogRecord> kept;
      // Builds the file that PACK should leave: the surviving records in their old order, with
      // their bytes unchanged. With the default answers nothing survives and the log must end up
      // empty.
      for (std::size_t i = 0; i < records.size(); ++i)
        if (!c.removed.contains(static_cast<int>(i))) kept.push_back(records[i]);
      EXPECT_EQ(host.ReadBoardFile("BINLOG.CV"), logview_fixture::Bytes(kept)) << "PACK " << c.what;
      EXPECT_TRUE(host.AllText().ends_with("\x07\n\nPurging \x03" "BINLOG.CV ...\n\x07" +
                                           std::to_string(kept.size()) + " records retained." +
                                           "\n\x03[\x07" "Enter\x03]\t"))
          << "PACK " << c.what;
      EXPECT_EQ(host.Problems(), "") << "PACK " << c.what;
      EXPECT_TRUE(host.LogLines().empty());
    }
  }
}

TEST(LogviewFilters, FollowUpPromptsNameBothLetters) {
  // Each of the three typed questions gets an answer, so each one brings its follow-up.
  const Answers a{.lines = "3", .linesKey = '1', .name = "Ann", .nameKey = '1', .days = "5",
                  .daysKey = '1'};
  for (bool purge : {false, true}) {
    scripted::Host host;
    host.WriteBoardFile("BINLOG.CV", "");
    logview_fixture::Script(host, a, purge);
    ASSERT_EQ(host.Run(LogviewMain, {kModule, purge ? "PACK" : "BFWD"}), 0);
    const std::string expected =
        purge ? "\n\x07Kill Local, Remote or All logins ? [l,r,A,ESC] "
                "\n\x07Kill 1 to 4 line numbers (0 for all) ? "
                "\n\x07Kill or Leave these lines ? [K,L,ESC] "
                "\n\x07Kill/Leave by which name (Blank=All) ? "
                "\n\x07Kill or Leave this name ? [K,L,ESC] "
                "\n\x07Kill/Leave records older than how many days old (0 for all) ? "
                "\n\x07Kill or Leave ? [K,L,ESC] "
              : "\n\x07Select Local, Remote or All logins ? [l,r,A,ESC] "
                "\n\x07Select 1 to 4 line numbers (0 for all) ? "
                "\n\x07Select or Exclude these lines ? [S,E,ESC] "
                "\n\x07Select/Exclude by which name (Blank=All) ? "
                "\n\x07Select or Exclude this name ? [S,E,ESC] "
                "\n\x07Select/Exclude records newer than how many days old (0 for all) ? "
                "\n\x07Select or Exclude ? [S,E,ESC] ";
    // Only the beginning is compared, because the text after the dialogue differs between browsing
    // and purging.
    EXPECT_TRUE(host.AllText().starts_with(expected)) << purge;
    EXPECT_EQ(host.Problems(), "");
  }
}

// The longest name answer is 36 characters, kept whole; keys beyond it are not taken.
TEST(LogviewFilters, NameAnswerHoldsThirtySixCharacters) {
  const std::string name36 = "Maximilian Alexander Fitzgerald-Oake";  // 36 characters
  ASSERT_EQ(name36.size(), 36u);
  // The neighbours catch both kinds of error: an answer cut to 35 characters would pick record 1,
  // and one that took in the 37th would pick record 2. The typed text of 40 characters must
  // therefore act just like the 36.
  const auto records = logview_fixture::Records(
      {{.name = name36}, {.name = name36.substr(0, 35)}, {.name = name36 + "s"}});
  for (const std::string& typed : {name36, name36 + "s Jr"}) {
    scripted::Host host;
    host.WriteBoardFile("BINLOG.CV", logview_fixture::Bytes(records));
    logview_fixture::Script(host, Answers{.name = typed, .nameKey = '1'}, false);
    ASSERT_EQ(host.Run(LogviewMain, {kModule, "BFWD"}), 0);
    EXPECT_EQ(logview_fixture::ShownRecords(host.AllText()), std::vector<int>{0}) << typed;
  }
}

// ---- Esc ---------------------------------------------------------------------------------------

TEST(LogviewEsc, EscAtAnyKeyQuestionEndsWithNothingMoreAndTheLogUntouched) {
  // The four extra bytes do not make up a record, so a PACK that rewrote the log from whole
  // records would lose them and fail the comparison.
  const std::string bytes = logview_fixture::Bytes(logview_fixture::Records(kCalls)) + "tail";
  // One case for each key question, with Esc always the last answer. The questions before it are
  // answered in different ways, and nothing is scripted after it, so a module that asked on would
  // show in Problems().
  const Answers cases[] = {
      {.logins = '\x1b'},
      {.logins = 'L', .lines = "3", .linesKey = '\x1b'},
      {.lines = "3", .linesKey = '1', .name = "Ann", .nameKey = '\x1b'},
      {.logins = 'R', .name = "Ann", .nameKey = '2', .days = "30", .daysKey = '\x1b'},
  };
  for (bool purge : {false, true}) {
    for (const Answers& a : cases) {
      scripted::Host host;
      host.WriteBoardFile("BINLOG.CV", bytes);
      logview_fixture::Script(host, a, purge);
      ASSERT_EQ(host.Run(LogviewMain, {kModule, purge ? "PACK" : "BFWD"}), 0);
      const std::string text = host.AllText();
      EXPECT_TRUE(text.ends_with(",ESC] ")) << purge << " " << text;
      // Both the browse header and the purge message name BINLOG, so its absence shows that
      // neither had begun.
      EXPECT_EQ(text.find("BINLOG"), std::string::npos);
      EXPECT_EQ(host.ReadBoardFile("BINLOG.CV"), bytes);
      EXPECT_TRUE(host.LogLines().empty());
      EXPECT_EQ(host.Pauses(), 0);
      EXPECT_EQ(host.Problems(), "");
    }
  }
}

}  // namespace
