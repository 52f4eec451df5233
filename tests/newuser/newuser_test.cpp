// NEWUSER under the scripted host: the levels a caller passes through, the INI file and its
// defaults, the welcome message and the mail-area list; once for real through the loader.
#include "modules/newuser/newuser.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "hostkit/loader.h"
#include "scripted_host.h"
#include "tests/support/board/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using scripted::LogLine;
using scripted::MenuCall;

// The literal is broken after "\x05" and before "egister" because a hex escape takes in every hex
// digit that follows: the "E" of "Enter" or the "e" of "egister" would otherwise become part of
// the escape. The closing tab matters too: the table test looks for it to decide whether the
// caller must press Enter.
const std::string kReminder =
    "\n\n\x03  Since you haven't yet registered, you won't be able to access many\n"
    "  of the facilities available to registered users on this BBS. Please\n"
    "  take the time to complete the questionaire by selecting \x07[\x03R\x07]\x03"
    "egister\n  from the main menu.\n\n\x07[\x05"
    "Enter\x07]\t";
// Ends in a newline and not in a tab, so the table test queues no Enter for it.
const std::string kNotice = "\x01Note: \x03Your access will be upgraded in 24 hours.\n";

const LogLine kForcing{1, "Forcing new user to complete registration"};
const LogLine kNotCompleted{1, "New user has not completed questionaire"};
LogLine Upgraded(unsigned level) { return {1, "New user upgraded to level " + std::to_string(level)}; }

// Today for the module, as the tests set it; 5 March unless a test says otherwise.
newuser::MonthDay today{5, 3};
// The date is read from `today` when the module runs, so a test must set it before Host::Run. The
// variable outlives each test; SetCaller resets it, and a test that doesn't call SetCaller has to
// assign it itself.
int RunToday(int argc, char** argv) { return newuser::RunNewuser(argc, argv, today); }

// The program path also decides where the INI file and the default welcome path lie: with this
// value both are in C:\BBS, the directory where the tests put their board files.
const std::vector<std::string> kArgs = {"C:\\BBS\\NEWUSER"};

// A caller on `level` whose first call was today (5 March) or yesterday.
void SetCaller(scripted::Host& host, std::uint16_t level, bool firstCallToday) {
  today = {5, 3};
  host.User().SetLevel(level);
  // Yesterday is 4 March, so the month is equal in both cases and the day alone makes the
  // difference.
  host.User().SetFirstCallDay(firstCallToday ? 5 : 4);
  host.User().SetFirstCallMonth(3);
}

// The questionnaire: completed, it raises the caller to `level`; left, it changes nothing.
void Questionnaire(scripted::Host& host, std::optional<std::uint16_t> level) {
  // The handler runs inside the module's run and changes the live user record, so the module sees
  // the new level only if it looks again after the menu call. It holds the host by reference, and
  // the host must therefore outlive it; `level` is copied.
  host.OnMenuFunction(12, [&host, level](std::string_view) {
    if (level) host.User().SetLevel(*level);
    return 0;
  });
}

int UpdateUserEvents(scripted::Host& host) {
  return static_cast<int>(std::count(host.Events().begin(), host.Events().end(), "UpdateUser"));
}

// Every run ends with exactly one HostUpdateUser, which keeps the caller's final record.
void ExpectOneUpdateAtTheEnd(scripted::Host& host, const char* what) {
  // Counting the events and then looking at the last one proves both halves: an early update
  // followed by a final one would fail the count, and an update before the last log line would
  // fail the position.
  EXPECT_EQ(UpdateUserEvents(host), 1) << what;
  // Stops the helper before back() is called on an empty list. An ASSERT in a helper leaves only
  // the helper, so the calling test goes on with its next check.
  ASSERT_FALSE(host.Events().empty()) << what;
  EXPECT_EQ(host.Events().back(), "UpdateUser") << what;
  ASSERT_EQ(host.UserUpdates().size(), 1u) << what;
  // Compares the record as it was handed over with the record as it stands now; a field changed
  // after the update would show up here.
  EXPECT_EQ(host.UserUpdates()[0], host.UserBytes()) << what;
}

TEST(Newuser, EachLevelAndFirstCallDayTakesItsRow) {
  const struct {
    const char* what;
    std::uint16_t level;
    bool firstCallToday;
    // No value means the caller leaves the questionnaire without finishing. In the first row 20 is
    // set but no menu call is expected, so a final level of 10 also shows that the questionnaire
    // never ran.
    std::optional<std::uint16_t> questionnaireSets;
    std::vector<MenuCall> menuCalls;
    std::vector<LogLine> log;
    std::string text;
    std::uint16_t finalLevel;
    bool welcomed;
  } rows[] = {
      {"new, first call today: reminder", 10, true, 20, {}, {kNotCompleted}, kReminder, 10, false},
      {"new, later day, completes: welcome and upgrade", 10, false, 20, {{12, "REGISTER"}},
       {kForcing, Upgraded(45)}, "", 45, true},
      {"new, later day, leaves: reminder", 10, false, std::nullopt, {{12, "REGISTER"}},
       {kForcing, kNotCompleted}, kReminder, 10, false},
      {"new, later day, questionnaire gives another level: reminder", 10, false, 30,
       {{12, "REGISTER"}}, {kForcing, kNotCompleted}, kReminder, 30, false},
      {"registered, first call today: notice", 20, true, std::nullopt, {}, {}, kNotice, 20, false},
      {"registered, later day: upgrade", 20, false, std::nullopt, {}, {Upgraded(45)}, "", 45, false},
      {"normal level: nothing", 45, false, std::nullopt, {}, {}, "", 45, false},
      {"unknown level: nothing", 0, true, std::nullopt, {}, {}, "", 0, false},
  };
  for (const auto& row : rows) {
    scripted::Host host;
    // The welcome file is there for every row, so a row that expects no message fails to post
    // because of its level or date and not for want of the file.
    host.WriteBoardFile("Welcome.Msg", "Hello %s\r\n");
    SetCaller(host, row.level, row.firstCallToday);
    Questionnaire(host, row.questionnaireSets);
    // The reminder ends by waiting for Enter, so the key is queued before the run. The empty check
    // comes first because back() on an empty string is undefined.
    if (!row.text.empty() && row.text.back() == '\t') host.Caller().Enter();
    EXPECT_EQ(host.Run(RunToday, kArgs), 0) << row.what;
    EXPECT_EQ(host.MenuCalls(), row.menuCalls) << row.what;
    EXPECT_EQ(host.LogLines(), row.log) << row.what;
    EXPECT_EQ(host.RemoteTextWritten(), row.text) << row.what;
    EXPECT_EQ(host.User().Level(), row.finalLevel) << row.what;
    EXPECT_EQ(host.Posted().size(), row.welcomed ? 1u : 0u) << row.what;
    EXPECT_EQ(host.UnansweredPauses(), 0) << row.what;
    EXPECT_EQ(host.Problems(), "") << row.what;
    ExpectOneUpdateAtTheEnd(host, row.what);
  }
}

TEST(Newuser, TheWelcomeIsPostedBeforeTheUpgradeInTheSameRun) {
  scripted::Host host;
  host.WriteBoardFile("Welcome.Msg", "Hi\r\n");
  SetCaller(host, 10, false);
  Questionnaire(host, 20);
  host.Run(RunToday, kArgs);
  std::vector<std::string> steps;
  for (const std::string& event : host.Events()) {
    if (event.starts_with("MenuFunction") || event.starts_with("PostMessage") ||
        event.starts_with("Log") || event == "UpdateUser") {
      // Keeps the event's first word. An event without a blank, such as "UpdateUser", gives npos
      // from find, and substr then returns it whole.
      steps.push_back(event.substr(0, event.find(' ')));
    }
  }
  // The first Log is the forcing line and the second the upgrade line, so the message must be
  // posted between the questionnaire and the upgrade.
  EXPECT_EQ(steps, (std::vector<std::string>{"Log", "MenuFunction", "PostMessage", "Log",
                                             "UpdateUser"}));
}

TEST(Newuser, FirstCallDateComparesDayAndMonthOnly) {
  // The record holds no year: a first call on 5 March is today on 5 March of any year.
  const struct {
    int day, month;
    bool today;
  } cases[] = {{5, 3, true}, {5, 4, false}, {6, 3, false}, {0, 0, false}};
  // Level 20 makes the outcome visible without a questionnaire: a match keeps 20 and shows the
  // notice, anything else upgrades to 45. The day after, 6 March, counts as another day as well,
  // so the test is for equality and not for order.
  for (const auto& c : cases) {
    scripted::Host host;
    host.User().SetLevel(20);
    host.User().SetFirstCallDay(static_cast<std::uint8_t>(c.day));
    host.User().SetFirstCallMonth(static_cast<std::uint8_t>(c.month));
    today = {5, 3};
    host.Run(RunToday, kArgs);
    EXPECT_EQ(host.User().Level(), c.today ? 20 : 45) << c.day << "/" << c.month;
    EXPECT_EQ(host.RemoteTextWritten(), c.today ? kNotice : "") << c.day << "/" << c.month;
  }
}

TEST(Newuser, WithoutAnIniFileItWritesTheDefaultsInOrderAndUsesThem) {
  scripted::Host host;
  host.WriteBoardFile("Welcome.Msg", "Hello %s\r\n");  // found through the joined default path
  SetCaller(host, 10, false);
  Questionnaire(host, 20);
  host.Run(RunToday, kArgs);
  EXPECT_EQ(host.ReadBoardFile("NEWUSER.INI"),
            "NewLevel=10\r\nRegLevel=20\r\nNormLevel=45\r\nWelcomeMsg=C:\\BBS\\\\Welcome.Msg\r\n"
            "Question=REGISTER\r\n");
  EXPECT_EQ(host.MenuCalls(), (std::vector<MenuCall>{{12, "REGISTER"}}));
  EXPECT_EQ(host.Posted().size(), 1u);
  EXPECT_EQ(host.User().Level(), 45);

  // The file now exists: the next run reads it and writes nothing.
  const auto written = host.ReadBoardFile("NEWUSER.INI");
  // The caller is at level 45 by now, so this run has nothing to do for the caller and only the
  // handling of the INI file is tried.
  host.Run(RunToday, kArgs);
  EXPECT_EQ(host.ReadBoardFile("NEWUSER.INI"), written);
}

TEST(Newuser, AnExistingIniFileIsNeverRewrittenAndMissingOrZeroValuesTakeDefaults) {
  // Zero, text without digits and an empty value all read as 0 and give way to the defaults 10, 20
  // and 45; the Question line is absent altogether. The run shows each default at work: level 10
  // is taken as new, 20 as registered, and the upgrade goes to 45.
  const std::string ini = "; the sysop's own\r\nNewLevel=0\r\nRegLevel=abc\r\nNormLevel=\r\n"
                          "WelcomeMsg=\r\n";
  scripted::Host host;
  host.WriteBoardFile("NEWUSER.INI", ini);
  host.WriteBoardFile("Welcome.Msg", "Hello\r\n");
  SetCaller(host, 10, false);
  Questionnaire(host, 20);
  host.Run(RunToday, kArgs);
  EXPECT_EQ(host.ReadBoardFile("NEWUSER.INI"), ini);
  EXPECT_EQ(host.MenuCalls(), (std::vector<MenuCall>{{12, "REGISTER"}}));
  EXPECT_EQ(host.LogLines(), (std::vector<LogLine>{kForcing, Upgraded(45)}));
  EXPECT_EQ(host.Posted().size(), 1u);
  EXPECT_EQ(host.User().Level(), 45);
}

TEST(Newuser, SettingsFromTheIniFileAreUsed) {
  const std::string longDir(70, 'd');  // a welcome path longer than 63 characters is kept whole
  scripted::Host host;
  ASSERT_EQ(::mkdir((host.BoardDir() + longDir).c_str(), 0700), 0);
  host.WriteBoardFile(longDir + "\\HELLO.TXT", "Custom %s\r\n");
  // The level values carry a blank, a plus sign and trailing letters, and must still read as 5, 7
  // and 50.
  host.WriteBoardFile("NEWUSER.INI", "NewLevel= 5\r\nRegLevel=+7\r\nNormLevel=50abc\r\n"
                                     "WelcomeMsg=C:\\BBS\\" + longDir + "\\HELLO.TXT\r\n"
                                     "Question=SIGNUP\r\n");
  host.SetCallerFirstName("Ann");
  SetCaller(host, 5, false);
  Questionnaire(host, 7);
  host.Run(RunToday, kArgs);
  EXPECT_EQ(host.MenuCalls(), (std::vector<MenuCall>{{12, "SIGNUP"}}));
  EXPECT_EQ(host.LogLines(), (std::vector<LogLine>{kForcing, Upgraded(50)}));
  ASSERT_EQ(host.Posted().size(), 1u);
  EXPECT_EQ(host.Posted()[0].text, "Custom Ann\r\n");
  EXPECT_EQ(host.User().Level(), 50);
}

TEST(Newuser, LevelValuesReadLikeDecimalIntegersAsSixteenBits) {
  // Values wrap modulo 65536: 65545 - 65536 = 9, and -1 becomes 65535. In the last case 10^20 is a
  // multiple of 65536, so 10^20 - 1 leaves 65535 as well. A sign must be followed directly by a
  // digit, hence "- 5" gives 0.
  const struct {
    const char* text;
    std::uint16_t value;
  } cases[] = {
      {"10", 10},     {"  +12", 12}, {"\t7x", 7},   {"abc", 0},   {"", 0},
      {"-1", 65535},  {"65536", 0},  {"65545", 9}, {"- 5", 0},
      {"99999999999999999999", 65535},  // 10^20 - 1 modulo 65536, without overflow on the way
  };
  for (const auto& c : cases) EXPECT_EQ(newuser::LevelValue(c.text), c.value) << c.text;
}

TEST(Newuser, TheWelcomeMessageGoesPrivatelyFromTheSysopToTheCallerInAreaTwo) {
  scripted::Host host;
  // In each line the first %s becomes the first name and a second one becomes nothing, which
  // leaves two blanks after "Ann"; %% becomes one percent sign and other sequences are copied as
  // they are. The 254 x's put the "%" at byte 255 of the long line. Byte 0x1A ends the text, and
  // the literal is broken after it because the "a" of "after" is a hex digit.
  host.WriteBoardFile("Welcome.Msg", "Hello %s, welcome aboard!\r\n100%% sure.\r\n"
                                     "%n %x %s %s %999999d\r\n" + std::string(254, 'x') +
                                         "%s!\r\n\x1a" "after the end\r\n");
  // The first name fills the text, while the full name in the user record addresses the message;
  // the two are set separately.
  host.SetCallerFirstName("Ann");
  host.User().SetName("Ann Lee");
  SetCaller(host, 10, false);
  Questionnaire(host, 20);
  host.Run(RunToday, kArgs);
  ASSERT_EQ(host.Posted().size(), 1u);
  const scripted::PostedMessage& message = host.Posted()[0];
  EXPECT_EQ(message.from, "Sysop Name");
  EXPECT_EQ(message.to, "Ann Lee");
  EXPECT_EQ(message.subject, "Welcome to Test Board!");
  EXPECT_EQ(message.area, 2u);
  EXPECT_TRUE(message.isPrivate);
  // The long line is read in two pieces, the first ending in the "%" of its "%s".
  const std::string text = "Hello Ann, welcome aboard!\r\n100% sure.\r\n%n %x Ann  %999999d\r\n" +
                           std::string(254, 'x') + "Ann!\r\n";
  EXPECT_EQ(message.text, text);
  EXPECT_EQ(host.ReadBoardFile("MSGTMP"), text);  // left in the current directory
  EXPECT_EQ(host.User().MailArea(0), 2);
}

TEST(Newuser, WithoutWelcomeFileOrMsgtmpNothingIsPostedAndTheUpgradeGoesOn) {
  const struct {
    const char* what;
    bool welcomeFile;
    bool msgtmpBlocked;
  } cases[] = {{"welcome file missing", false, false}, {"MSGTMP not creatable", true, true}};
  for (const auto& c : cases) {
    scripted::Host host;
    if (c.welcomeFile) host.WriteBoardFile("Welcome.Msg", "Hello\r\n");
    if (c.msgtmpBlocked) {
      // A directory with that name keeps the module from creating the file.
      ASSERT_EQ(::mkdir((host.BoardDir() + "MSGTMP").c_str(), 0700), 0);
    }
    SetCaller(host, 10, false);
    // With slot 0 taken, area 2 would go into slot 1, so the checks that slot 0 is still 7 and
    // slot 1 still 0 show that the list was left alone when nothing was posted.
    host.User().SetMailArea(0, 7);
    Questionnaire(host, 20);
    host.Run(RunToday, kArgs);
    EXPECT_TRUE(host.Posted().empty()) << c.what;
    EXPECT_EQ(host.LogLines(), (std::vector<LogLine>{kForcing, Upgraded(45)})) << c.what;
    EXPECT_EQ(host.AllText(), "") << c.what;
    EXPECT_EQ(host.User().Level(), 45) << c.what;
    EXPECT_EQ(host.User().MailArea(0), 7) << c.what;
    EXPECT_EQ(host.User().MailArea(1), 0) << c.what;
    ExpectOneUpdateAtTheEnd(host, c.what);
  }
}

TEST(Newuser, AMsgtmpThatCannotBeWrittenWholeIsRemovedAndNotPosted) {
  scripted::Host host;
  host.WriteBoardFile("NEWUSER.INI", "Question=REGISTER\r\n");
  host.WriteBoardFile("Welcome.Msg", std::string(8000, 'w') + "\r\n");
  SetCaller(host, 10, false);
  Questionnaire(host, 20);
  // Files may grow to 4 KiB only, so writing the 8 KB text fails part of the way.
  ::signal(SIGXFSZ, SIG_IGN);
  // With the signal ignored, a write past the limit fails with an error instead of ending the test
  // process.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  // Only the soft limit is lowered; the hard limit stays, so the saved value can be put back. The
  // limit holds for the whole process and is therefore restored right after the run, before any
  // check.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  host.Run(RunToday, kArgs);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_TRUE(host.Posted().empty());
  EXPECT_FALSE(host.BoardFileExists("MSGTMP"));
  EXPECT_EQ(host.User().MailArea(0), 0);
  EXPECT_EQ(host.User().Level(), 45);
  ExpectOneUpdateAtTheEnd(host, "write failed");
}

TEST(Newuser, AreaTwoTakesTheFirstFreeOrOwnSlotOfTheFirst125AndNoLaterOne) {
  using Slots = std::vector<std::uint8_t>;  // slots 0 to 127, the rest 0
  Slots full(128);
  // The values run from 3 to 102, so none of slots 0 to 124 is free (0) or already holds area 2.
  for (std::size_t i = 0; i < 125; ++i) full[i] = static_cast<std::uint8_t>(3 + i % 100);
  Slots fullWithLateTwos = full;
  fullWithLateTwos[125] = 2;
  fullWithLateTwos[127] = 2;
  // The expected result when no slot is found: area 2 isn't entered, yet the copies in slots 125
  // and 127 are still cleared.
  Slots fullCleared = full;
  // Slot 124 is free and takes the 2, and the copy in slot 127 is cleared.
  Slots lastSearched = full;
  lastSearched[124] = 0;
  lastSearched[127] = 2;
  Slots lastSearchedAfter = full;
  lastSearchedAfter[124] = 2;

  const struct {
    const char* what;
    // In braces {2} is a list with the single value 2, not two slots. In the first row the free
    // slot 1 comes before the 2 in slot 2, so it is used and the later copy becomes 0.
    Slots before, after;
  } cases[] = {
      {"7, 0, 2", {7, 0, 2}, {7, 2, 0}},
      {"2, 7, 2", {2, 7, 2}, {2, 7, 0}},
      {"empty list", {}, {2}},
      {"2 already first, copies far down", {2, 5, 0, 2}, {2, 5, 0, 0}},
      {"no free slot in the first 125", fullWithLateTwos, fullCleared},
      {"slot 124 is the last searched", lastSearched, lastSearchedAfter},
  };
  for (const auto& c : cases) {
    scripted::Host host;
    host.WriteBoardFile("Welcome.Msg", "Hello\r\n");
    SetCaller(host, 10, false);
    Questionnaire(host, 20);
    for (std::size_t i = 0; i < c.before.size(); ++i) host.User().SetMailArea(i, c.before[i]);
    host.Run(RunToday, kArgs);
    Slots after(128);
    for (std::size_t i = 0; i < 128; ++i) after[i] = host.User().MailArea(i);
    Slots expected = c.after;
    // Pads the short lists with zeros to all 128 slots, so a stray change far down the list fails
    // the comparison too.
    expected.resize(128);
    EXPECT_EQ(after, expected) << c.what;
    EXPECT_EQ(host.Posted().size(), 1u) << c.what;  // posted whether or not the area went in
  }
}

TEST(Newuser, RunsAsALoadedModuleOnTheLocalClock) {
  const testsupport::TempDir temp("newuser-so");
  const std::string& dir = temp.Path();
  // The module is copied into a directory of its own because it writes its INI file beside itself.
  fs::copy_file(NEWUSER_SO, dir + "/NEWUSER.so");

  scripted::Host host;
  host.User().SetLevel(20);
  // No calendar day is 0, so the result is the same on whatever date the test runs.
  host.User().SetFirstCallDay(0);  // never today
  {
    // The loader is gone before the checks below, which read only what the run left in the host
    // and in the directory.
    hostkit::ModuleLoader loader(dir);
    const hostkit::LoadResult run = loader.Run("newuser", host, host.Data());
    ASSERT_TRUE(run.ran()) << run.error;
    EXPECT_EQ(run.result, 0);
  }
  EXPECT_EQ(host.User().Level(), 45);
  EXPECT_EQ(host.LogLines(), (std::vector<LogLine>{Upgraded(45)}));
  EXPECT_TRUE(fs::exists(dir + "/NEWUSER.INI"));  // named after the module's own path
  ExpectOneUpdateAtTheEnd(host, "loaded");
}

}  // namespace
