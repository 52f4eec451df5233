// PAGER under the scripted host: the paging hours, each tune result, the sysop's hot keys during
// the tune, the message offer with MSGINF and MSGTMP, and once through the loader as PAGER.so.
// The chat modules are stand-ins linked into the test: started with F, or from their hot-key
// handler, each prints a marker and "chats" until the sysop presses Esc.
#include "modules/pager/pager.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "hostkit/hotkeys.h"
#include "hostkit/loader.h"
#include "scripted_host.h"
#include "tests/support/board/temp_dir.h"

namespace fs = std::filesystem;
using scripted::LogLine;
using scripted::MenuCall;

namespace {

// ---- the clock and the page ---------------------------------------------------------------------

pager::PageTime testTime{1, 12};  // Monday noon unless a test says otherwise
// Stands in for the real clock when RunPage asks for the time. It hands out the shared testTime,
// so a test chooses the weekday and hour by assigning that variable before it pages.
pager::PageTime TestClock() { return testTime; }

// Gives RunPage the argc/argv shape that host.Run expects, with the test clock bound in. The
// loader test at the end calls PAGER.so instead, so testTime has no effect there.
int PageAt(int argc, char** argv) { return pager::RunPage(argc, argv, TestClock); }

// One letter for each hour, index 0 being midnight. The page looks at the letter of the current
// hour.
const std::string kAllDay(24, 'Y');
const std::string kNoHour(24, 'N');

const std::string kReasonPrompt =
    "\n\x07What reason do you have for disturbing the sysop?\n\n\x07Page reason: ";
// The literal is split after \x07 because a hex escape swallows the hex digits that follow it:
// "\x07Are" would be read as \x07A and "re". The split before "Enter" below has the same reason.
const std::string kConfirm = "\n\n\x07" "Are you sure you wish to page? ";
const std::string kPaging = "\x03\n\nPaging Sysop Name ... ";
// Meant for the sysop alone: AllText contains it, but the tune test checks that it is not in the
// text written to the remote caller.
const std::string kSysopPrompt = "\x07(press 'C' to start chat or 'A' to abort)";
const std::string kUnavailable = "\n\n\x11The sysop is unavailable right now.\x07\n";
const std::string kOffer = "\n\x06Would you like to leave a message to Sysop Name? ";
// Ends with a pause, so a test that gets here must script one more Enter for the caller.
const std::string kAborted = "\x01\nMessage aborted.\n\x07[\x05" "Enter\x07]\t\n\n";
const std::string kNotSaved =
    "\x01\nYour message could not be saved. Please try again later.\n\x07[\x05" "Enter\x07]\t\n\n";

// The question comes back after each change of subject. A caller who changes it once therefore
// sees it twice, first with the page reason as the subject and then with the new text.
std::string SubjectQuestion(const std::string& subject) {
  return "\n\n\x06Subject: \x03" + subject + "\n\x06         Would you like to change the subject? ";
}

// ---- stand-ins for the two chat modules ---------------------------------------------------------

void StandInChat(const char* name) {
  // The markers put the chat into AllText, where a test can see which chat ran and that it ended
  // before the text that follows.
  HostPrintf("[%s chat]", name);
  // Esc is the only way out of this loop, so a script that starts a chat has to supply one. Other
  // sysop keys are swallowed here and do not reach the tune.
  while (HostReadKey() != host::kKeyEsc) {
  }
  HostPrintf("[%s ends]", name);
}

// The split-screen chat takes Alt-C only for a caller with cursor addressing; the line chat
// takes it for anyone.
int SplitScreenKey(std::uint16_t code) {
  // Returning 0 leaves the key to the next handler, and 1 claims it. A caller without cursor
  // addressing thus falls through to the line chat.
  if (code != host::kKeyAltC || !host::User().HasCursorAddressing()) return 0;
  StandInChat("PLOVERN");
  return 1;
}

int LineChatKey(std::uint16_t code) {
  // The caller's terminal is not checked, so this handler has to be asked after SplitScreenKey, or
  // it would take Alt-C from callers who should get the split-screen chat.
  if (code != host::kKeyAltC) return 0;
  StandInChat("GASTRELL");
  return 1;
}

int ChatModule(int argc, char** argv, const char* name, host::HotKeyHandler handler) {
  // The menu text "PLOVERN F" arrives as argv[1] = "F" and starts the chat at once. Without an
  // argument, as at logon, the module only installs its hot-key handler.
  if (argc > 1 && argv[1][0] == 'F') {
    StandInChat(name);
  } else {
    HostInstallHandler(host::kHandlerSysopHotKey, handler);
  }
  // The handler is called after this function has returned, so the module has to stay in memory.
  return host::kModuleStaysLoaded;
}

// The host takes plain argc/argv functions, so these two bind each chat's marker name to its own
// key handler.
int StandInPlovern(int argc, char** argv) { return ChatModule(argc, argv, "PLOVERN", SplitScreenKey); }
int StandInGastrell(int argc, char** argv) { return ChatModule(argc, argv, "GASTRELL", LineChatKey); }

// ---- the board ------------------------------------------------------------------------------------

// A caller "Ann Lee" (first name Ann) on a board with the page tune, the sysop's area 7
// "Sysop mail", and the chat stand-ins reachable through menu function 60.
void SetUpBoard(scripted::Host& host) {
  host.User().SetName("Ann Lee");
  // Set apart from the full name because the two are used in different places: the out-of-hours
  // text greets with the first name, while MSGINF and the posted message carry the full one.
  host.SetCallerFirstName("Ann");
  host.Config().SetSysopArea(7);
  // Area 7 is the only area given a record here, so a test can point the sysop's area at 9 to get
  // one whose record can't be read.
  host.AddMsgArea(7).SetName("Sysop mail");
  host.WriteBoardFile("PAGE.MUS", "C4 1\r\n");
  host.AddLinkedModule("PLOVERN", StandInPlovern);
  host.AddLinkedModule("GASTRELL", StandInGastrell);
  // Undoes the time an earlier test may have left in the shared variable. A test that wants
  // another time must therefore set it after this call.
  testTime = {1, 12};
}

// The single argument is argv[0], so the pager gets no arguments of its own.
int Page(scripted::Host& host) { return host.Run(PageAt, {"C:\\BBS\\PAGER"}); }

// A caller who may not page now: the page goes straight to the message offer.
void OutOfHours(scripted::Host& host) {
  // Only Monday is denied, which fits the Monday noon that SetUpBoard sets. On another weekday the
  // key would be missing, and a missing key is filled with 24 Y, which allows the page.
  host.WriteBoardFile("PAGER.INI", "Monday=" + kNoHour + "\r\n");
}

bool HasEvent(const scripted::Host& host, std::string_view prefix) {
  for (const std::string& event : host.Events()) {
    // With position 0, rfind can match only at the very start, so this is a prefix test.
    if (event.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

// ---- the reason and the paging hours -------------------------------------------------------------

TEST(Pager, EmptyReasonEndsAtOnceWithOneLogLine) {
  scripted::Host host;
  SetUpBoard(host);
  // Enter alone is an empty reason. No other input is scripted, because the page must end without
  // asking anything more.
  host.Caller().Enter();
  EXPECT_EQ(Page(host), 0);
  EXPECT_EQ(host.AllText(), kReasonPrompt);
  EXPECT_EQ(host.LogLines(), (std::vector<LogLine>{{0, "Page sysop aborted"}}));
  // The reason is asked before the paging hours are looked up, so an empty one must leave
  // PAGER.INI unread.
  EXPECT_FALSE(HasEvent(host, "ReadIni"));
  EXPECT_TRUE(host.Tunes().empty());
  EXPECT_EQ(host.Problems(), "");
}

TEST(Pager, PagingHoursComeFromTheWeekdayValue) {
  // The 8 + 10 + 6 letters forbid hours 0 to 7, allow 8 to 17 and forbid 18 to 23. PageTime holds
  // no minutes, so 7:59 is written {1, 7} and 17:59 is {1, 17}.
  const std::string workday = std::string(8, 'N') + std::string(10, 'Y') + std::string(6, 'N');
  // Two rows turn on a single index. In "NNNNyY..." hour 4 finds the small y and is refused, while
  // hour 5 finds Y and is allowed. In "YYYY" hour 4 lies past the last letter and is refused.
  const struct {
    const char* what;
    std::uint32_t flags;
    // No value means there is no file at all, which differs from a file whose Monday value is
    // empty: the first allows the page, the second forbids it.
    std::optional<std::string> ini;  // PAGER.INI before the page
    pager::PageTime time;
    bool allowed;
    std::optional<std::string> iniAfter;  // when the page must change the file
  } cases[] = {
      {"any-time flag beats a day of N at 3 at night", host::kUserFlagPageAnyTime,
       "Monday=" + kNoHour + "\r\n", {1, 3}, true, std::nullopt},
      {"no INI file: Monday gets 24 Y", 0, std::nullopt, {1, 3}, true,
       "Monday=" + kAllDay + "\r\n"},
      {"another day's key only: Monday appended", 0, "Sunday=" + kNoHour + "\r\n", {1, 23}, true,
       "Sunday=" + kNoHour + "\r\nMonday=" + kAllDay + "\r\n"},
      {"8 N 10 Y 6 N at 7:59", 0, "Monday=" + workday + "\r\n", {1, 7}, false, std::nullopt},
      {"8 N 10 Y 6 N at 8:00", 0, "Monday=" + workday + "\r\n", {1, 8}, true, std::nullopt},
      {"8 N 10 Y 6 N at 17:59", 0, "Monday=" + workday + "\r\n", {1, 17}, true, std::nullopt},
      {"8 N 10 Y 6 N at 18:00", 0, "Monday=" + workday + "\r\n", {1, 18}, false, std::nullopt},
      {"lower-case y forbids", 0, "Monday=NNNNyY" + kAllDay + "\r\n", {1, 4}, false, std::nullopt},
      {"capital Y next to it allows", 0, "Monday=NNNNyY" + kAllDay + "\r\n", {1, 5}, true,
       std::nullopt},
      {"an hour past a short value", 0, "Monday=YYYY\r\n", {1, 4}, false, std::nullopt},
      {"an empty value forbids every hour", 0, "Monday=\r\n", {1, 0}, false, std::nullopt},
      {"Saturday's key on a Saturday", 0, "Friday=" + kNoHour + "\r\nSaturday=" + kAllDay + "\r\n",
       {6, 12}, true, std::nullopt},
      {"Friday's key on a Friday", 0, "Friday=" + kNoHour + "\r\nSaturday=" + kAllDay + "\r\n",
       {5, 12}, false, std::nullopt},
      {"Sunday is weekday 0", 0, "Sunday=" + kAllDay + "\r\nMonday=" + kNoHour + "\r\n", {0, 12},
       true, std::nullopt},
      {"a clock that can't be read", 0, "Monday=" + kAllDay + "\r\n", {-1, 0}, false, std::nullopt},
  };
  for (const auto& c : cases) {
    scripted::Host host;
    SetUpBoard(host);
    host.User().SetFlags(c.flags);
    if (c.ini) host.WriteBoardFile("PAGER.INI", *c.ini);
    // Has to follow SetUpBoard, which resets the time to Monday noon.
    testTime = c.time;
    host.Caller().Line("Help");
    // Only a caller within the paging hours is asked to confirm, so only then is there an extra
    // question to answer. Declining keeps the tune out of this test.
    if (c.allowed) host.Caller().No();  // the confirmation
    host.Caller().No();                 // the message offer
    EXPECT_EQ(Page(host), 0) << c.what;
    // The first log line shows which way the hours were decided: a declined confirmation proves
    // the page was allowed.
    const std::string first = c.allowed ? "Page sysop aborted, reason 'Help'"
                                        : "Out of hours page, reason 'Help'";
    EXPECT_EQ(host.LogLines(),
              (std::vector<LogLine>{{0, first}, {0, "No message to sysop entered"}}))
        << c.what;
    // Without an iniAfter the file must come out exactly as it went in. The two rows with no
    // Monday key expect a line to be added.
    EXPECT_EQ(host.ReadBoardFile("PAGER.INI"), c.iniAfter ? c.iniAfter : c.ini) << c.what;
    // The any-time flag and an unreadable clock (weekday -1) both settle the question before the
    // file is needed. Comparing flags with 0 is enough because the table uses no other flag.
    EXPECT_EQ(HasEvent(host, "ReadIni"), c.flags == 0 && c.time.weekday >= 0) << c.what;
    EXPECT_EQ(host.Problems(), "") << c.what;
  }
}

TEST(Pager, OutOfHoursTextGreetsByFirstNameAlsoWhenEmpty) {
  // With an empty name the sentence keeps its blank and comma: "Sorry , but the sysop is
  // unavailable right now."
  for (const std::string name : {"Ann", ""}) {
    scripted::Host host;
    SetUpBoard(host);
    host.SetCallerFirstName(name);
    OutOfHours(host);
    // Out of hours there is no confirmation, so the No answers the message offer.
    host.Caller().Line("Help").No();
    Page(host);
    EXPECT_EQ(host.AllText(), kReasonPrompt + "\n\n\x01Sorry " + name +
                                  ", but the sysop is unavailable right now.\n" + kOffer)
        << name;
    EXPECT_NE(host.Remote().Text().find("Sorry " + name + ", but"), std::string::npos) << name;
    EXPECT_TRUE(host.Tunes().empty());
  }
}

// ---- the tune and its results --------------------------------------------------------------------

TEST(Pager, EachTuneResultLeadsOnAsTheSysopAnswered) {
  // An answered page runs the chat through menu function 60 and logs nothing. An unanswered one
  // makes no menu call, logs the reason and goes on to the offer.
  const struct {
    const char* what;
    bool cursor;
    bool tuneFile;
    const char* sysopKeys;  // during the tune; "" lets it play to its end
    std::vector<LogLine> log;
    std::vector<MenuCall> menu;
    std::string after;  // the text after the sysop's prompt
  } cases[] = {
      {"C, cursor addressing: split-screen chat", true, true, "c", {}, {{60, "PLOVERN F"}},
       "[PLOVERN chat][PLOVERN ends]"},
      {"C, line terminal: line chat", false, true, "C", {}, {{60, "GASTRELL F"}},
       "[GASTRELL chat][GASTRELL ends]"},
      {"A: unanswered", true, true, "xA", {{0, "Unanswered page, reason 'Help'"},
                                           {0, "No message to sysop entered"}},
       {}, kUnavailable + kOffer},
      {"the tune ends: unanswered", false, true, "", {{0, "Unanswered page, reason 'Help'"},
                                                      {0, "No message to sysop entered"}},
       {}, kUnavailable + kOffer},
      {"no tune file", true, false, "",
       {{0, "Can't find page tune 'PAGE.MUS'"},
        {0, "Unanswered page, reason 'Help'"},
        {0, "No message to sysop entered"}},
       {}, kUnavailable + kOffer},
  };
  for (const auto& c : cases) {
    scripted::Host host;
    SetUpBoard(host);
    // SetUpBoard has just written the tune, so it is removed again for this row.
    if (!c.tuneFile) std::filesystem::remove(host.BoardDir() + "PAGE.MUS");
    // This test uses kUserFlagCursorB and the Alt-C test below uses kUserFlagCursorA. Either one
    // must lead to the split-screen chat.
    if (c.cursor) host.User().SetFlags(host::kUserFlagCursorB);
    host.Caller().Line("Help").Yes();
    if (c.tuneFile) {
      // In "xA" the x is no stop key, so the tune plays on until A. The small c of the first row
      // must count as C.
      host.Sysop().Keys(c.sysopKeys);
      // A tune that gets no stop key needs its end scripted. With no tune file nothing is scripted
      // for the sysop, because nothing plays.
      if (std::string_view(c.sysopKeys).empty()) host.Sysop().TuneEnds();
    }
    if (!c.menu.empty()) host.Sysop().Esc();  // ends the chat
    else host.Caller().No();                  // declines the message offer
    EXPECT_EQ(Page(host), 0) << c.what;
    EXPECT_EQ(host.LogLines(), c.log) << c.what;
    EXPECT_EQ(host.MenuCalls(), c.menu) << c.what;
    EXPECT_EQ(host.AllText(),
              kReasonPrompt + kConfirm + kPaging + kSysopPrompt + c.after) << c.what;
    EXPECT_EQ(host.RemoteTextWritten().find("(press"), std::string::npos) << c.what;
    // The attempt is recorded even when the tune file is missing, so the count is 1 in every row.
    ASSERT_EQ(host.Tunes().size(), 1u) << c.what;
    EXPECT_EQ(host.Tunes()[0].name, "PAGE");
    EXPECT_EQ(host.Tunes()[0].stopKeys, "AC");
    // The sysop's prompt is kept from the caller, but remote output must be on when the page
    // returns, or the caller would miss what comes next.
    EXPECT_TRUE(host.RemoteOutput()) << c.what;
    EXPECT_EQ(host.Problems(), "") << c.what;
  }
}

// A host whose tune ends with a key that is neither a stop key nor one of the two results.
class OddTuneHost : public scripted::Host {
 public:
  // Both arguments are ignored and no tune is played or recorded; the page simply gets Esc back.
  int PlayTune(std::string_view, std::string_view) override { return host::kKeyEsc; }
};

TEST(Pager, AnyOtherTuneResultGoesStraightToTheMessageOffer) {
  OddTuneHost host;
  SetUpBoard(host);
  host.Caller().Line("Help").Yes().No();
  Page(host);
  // Neither the "unavailable" text nor an "Unanswered page" line appears, since those belong to a
  // tune that was aborted, ran out or could not be found.
  EXPECT_EQ(host.AllText(), kReasonPrompt + kConfirm + kPaging + kSysopPrompt + kOffer);
  EXPECT_EQ(host.LogLines(), (std::vector<LogLine>{{0, "No message to sysop entered"}}));
  EXPECT_EQ(host.Problems(), "");
}

TEST(Pager, DecliningTheConfirmationIsLoggedAndOffersAMessage) {
  scripted::Host host;
  SetUpBoard(host);
  // The first No declines the confirmation, the second the message offer.
  host.Caller().Line("Help").No().No();
  Page(host);
  EXPECT_EQ(host.AllText(), kReasonPrompt + kConfirm + kOffer);
  EXPECT_EQ(host.LogLines(), (std::vector<LogLine>{{0, "Page sysop aborted, reason 'Help'"},
                                                   {0, "No message to sysop entered"}}));
  EXPECT_TRUE(host.Tunes().empty());
}

// ---- the sysop's hot keys during the tune ---------------------------------------------------------

TEST(Pager, AChatHotKeyDuringTheTuneEndsThePageSilently) {
  // A chat key marks the page as answered however the tune ends afterwards, by A or by itself.
  // Alt-X is no chat key, so the A after it leaves the page unanswered.
  const struct {
    std::uint16_t key;
    bool tuneEnds;  // else the sysop presses A afterwards
    bool answered;
  } cases[] = {
      {host::kKeyAltC, false, true}, {host::kKeyAltC, true, true}, {host::kKeyAlt1, false, true},
      {host::kKeyAlt2, false, true}, {host::kKeyAlt9, false, true}, {host::kKeyAlt0, true, true},
      {0x2D00 /* Alt-X */, false, false},
  };
  for (const auto& c : cases) {
    scripted::Host host;
    SetUpBoard(host);
    host.Caller().Line("Help").Yes();
    // SetUpBoard only links the chat modules and does not run them, so no chat handler is
    // installed and no chat text may appear.
    host.Sysop().HotKey(c.key);
    if (c.tuneEnds) host.Sysop().TuneEnds();
    else host.Sysop().Keys("A");
    // An answered page asks the caller nothing more, so only the Alt-X row needs a reply to the
    // offer.
    if (!c.answered) host.Caller().No();
    Page(host);
    const std::string what = "key " + std::to_string(c.key);
    if (c.answered) {
      EXPECT_TRUE(host.LogLines().empty()) << what;
      EXPECT_EQ(host.AllText(), kReasonPrompt + kConfirm + kPaging + kSysopPrompt) << what;
    } else {
      EXPECT_EQ(host.LogLines(), (std::vector<LogLine>{{0, "Unanswered page, reason 'Help'"},
                                                       {0, "No message to sysop entered"}}));
    }
    EXPECT_TRUE(host.MenuCalls().empty()) << what;
    EXPECT_EQ(host.Problems(), "") << what;
  }
}

TEST(Pager, AnAnswerToAnEarlierPageDoesNotCountForTheNext) {
  scripted::Host host;
  SetUpBoard(host);
  host.Caller().Line("First").Yes();
  // Alt-C answers the first page although A ends its tune. The second page runs in the same
  // process, so an answer remembered from the first would wrongly silence it.
  host.Sysop().HotKey(host::kKeyAltC).Keys("A");
  Page(host);
  // Makes sure the first page really counted as answered; otherwise the second half would prove
  // nothing.
  ASSERT_TRUE(host.LogLines().empty());
  host.Caller().Line("Second").Yes();
  host.Sysop().Keys("A");
  host.Caller().No();
  Page(host);
  EXPECT_EQ(host.LogLines(), (std::vector<LogLine>{{0, "Unanswered page, reason 'Second'"},
                                                   {0, "No message to sysop entered"}}));
}

// The hot-key list offers a key to the newest handler first, so the pager, installed last, sees
// the sysop's answer before the chat modules that were loaded at logon take it.
TEST(Pager, AltCWithBothChatsLoadedRunsTheRightChatInsideTheTune) {
  for (const bool cursor : {true, false}) {
    scripted::Host host;
    SetUpBoard(host);
    if (cursor) host.User().SetFlags(host::kUserFlagCursorA);
    // The sample board's logon: the line chat first, then the split-screen chat.
    host.Run(StandInGastrell, {"C:\\BBS\\GASTRELL"});
    // Installed after the line chat, so its handler is asked before LineChatKey. In the other
    // order LineChatKey would take Alt-C from everyone, and the cursor case would show GASTRELL.
    host.Run(StandInPlovern, {"C:\\BBS\\PLOVERN"});
    host.Caller().Line("Help").Yes();
    // The chat runs inside the tune: its loop swallows "hi", Esc ends it, and only then does the
    // tune reach its end.
    host.Sysop().HotKey(host::kKeyAltC).Keys("hi").Esc().TuneEnds();
    Page(host);
    const std::string chat = cursor ? "PLOVERN" : "GASTRELL";
    EXPECT_EQ(host.AllText(), kReasonPrompt + kConfirm + kPaging + kSysopPrompt + "[" + chat +
                                  " chat][" + chat + " ends]")
        << chat;
    EXPECT_TRUE(host.LogLines().empty()) << chat;
    // The hot-key handler has already run the chat, so the pager must not start another through
    // the menu.
    EXPECT_TRUE(host.MenuCalls().empty()) << chat;
    EXPECT_EQ(host.Problems(), "") << chat;
  }
}

// ---- the message for the sysop --------------------------------------------------------------------

TEST(Pager, UnansweredPageLeavesAMessageUnderTheChangedSubject) {
  scripted::Host host;
  SetUpBoard(host);
  // A leftover that must be gone before the editor runs. The posted text below has to be the
  // editor's, not this one.
  host.WriteBoardFile("MSGTMP", "another module's text\r\n");
  host.EditorSaves("Please call me back.\r\n");
  host.Caller().Line("Disk full").Yes();
  host.Sysop().Keys("A");
  // In order: take the offer, change the subject, type the new one, and decline to change it
  // again.
  host.Caller().Yes().Yes().Line("Quota").No();
  Page(host);

  EXPECT_EQ(host.AllText(), kReasonPrompt + kConfirm + kPaging + kSysopPrompt + kUnavailable +
                                kOffer + SubjectQuestion("Disk full") + "\n\n\x02Subject: \x03" +
                                SubjectQuestion("Quota"));
  ASSERT_EQ(host.EditorRuns().size(), 1u);
  // The third line is the changed subject, Quota, while the log below keeps the reason given for
  // the page, Disk full.
  EXPECT_EQ(host.EditorRuns()[0],
            "Ann Lee\r\nSysop Name\r\nQuota\r\n0\r\nSysop mail\r\nYES\r\n");
  ASSERT_EQ(host.Posted().size(), 1u);
  const scripted::PostedMessage& message = host.Posted()[0];
  EXPECT_EQ(message.from, "Ann Lee");
  EXPECT_EQ(message.to, "Sysop Name");
  EXPECT_EQ(message.subject, "Quota");
  EXPECT_EQ(message.area, 7u);
  EXPECT_TRUE(message.isPrivate);
  EXPECT_EQ(message.text, "Please call me back.\r\n");
  EXPECT_EQ(host.LogLines(), (std::vector<LogLine>{{0, "Unanswered page, reason 'Disk full'"},
                                                   {0, "Message left for sysop (area 7)"}}));
  EXPECT_EQ(host.Problems(), "");
}

TEST(Pager, TheEditorsOutcomeDecidesWhatIsPostedAndLogged) {
  const struct {
    const char* what;
    std::optional<std::string> saves;  // what the caller saves in the editor
    // Here -1 makes the post fail, and 12 is a result that counts as success.
    int postResult;
    bool msginfBlocked;  // a directory stands where MSGINF would be created
    bool areaKnown;
    // MSGINF as the editor finds it; no value means the file does not exist.
    std::optional<std::string> msginf;
    std::string logged;
  } cases[] = {
      {"saved and posted", "Hi\r\n", 12, false, true,
       "Ann Lee\r\nSysop Name\r\nHelp\r\n0\r\nSysop mail\r\nYES\r\n",
       "Message left for sysop (area 7)"},
      {"posting fails", "Hi\r\n", -1, false, true,
       "Ann Lee\r\nSysop Name\r\nHelp\r\n0\r\nSysop mail\r\nYES\r\n",
       "Problem saving message (area 7)"},
      {"the area's record can't be read: its line is empty", "Hi\r\n", 12, false, false,
       "Ann Lee\r\nSysop Name\r\nHelp\r\n0\r\n\r\nYES\r\n", "Message left for sysop (area 9)"},
      {"MSGINF can't be created: the editor runs all the same", "Hi\r\n", 12, true, true,
       std::nullopt, "Message left for sysop (area 7)"},
      {"nothing saved", std::nullopt, 12, false, true,
       "Ann Lee\r\nSysop Name\r\nHelp\r\n0\r\nSysop mail\r\nYES\r\n",
       "No message to sysop entered"},
  };
  for (const auto& c : cases) {
    scripted::Host host;
    SetUpBoard(host);
    OutOfHours(host);
    if (!c.areaKnown) host.Config().SetSysopArea(9);
    // A directory of that name makes creating the file fail even for root, which permission bits
    // would not do.
    if (c.msginfBlocked) fs::create_directory(host.BoardDir() + "MSGINF");
    if (c.saves) host.EditorSaves(*c.saves);
    host.SetPostResult(c.postResult);
    host.Caller().Line("Help").Yes().No();
    // The pause after "Message aborted." or after the text that the post failed.
    if (!c.saves || c.postResult == -1) host.Caller().Enter();
    Page(host);
    ASSERT_EQ(host.EditorRuns().size(), 1u) << c.what;
    EXPECT_EQ(host.EditorRuns()[0], c.msginf) << c.what;
    ASSERT_EQ(host.LogLines().size(), 2u) << c.what;
    EXPECT_EQ(host.LogLines()[1].text, c.logged) << c.what;
    // An attempt that fails is recorded too, so the row with result -1 also expects one message.
    EXPECT_EQ(host.Posted().size(), c.saves ? 1u : 0u) << c.what;
    if (c.saves) {
      EXPECT_EQ(host.Posted()[0].text, c.saves) << c.what;
      EXPECT_EQ(host.Posted()[0].area, c.areaKnown ? 7u : 9u) << c.what;
    }
    const std::string text = host.AllText();
    // Tests whether the text ends with kAborted. The size comparison comes first because the
    // unsigned subtraction would wrap around on a shorter text.
    EXPECT_EQ(text.size() >= kAborted.size() &&
                  text.compare(text.size() - kAborted.size(), kAborted.size(), kAborted) == 0,
              !c.saves)
        << c.what;
    // A post that failed is never shown as done: the caller is told, after the editor.
    EXPECT_EQ(text.size() >= kNotSaved.size() &&
                  text.compare(text.size() - kNotSaved.size(), kNotSaved.size(), kNotSaved) == 0,
              c.saves && c.postResult == -1)
        << c.what;
    EXPECT_EQ(host.Problems(), "") << c.what;
  }
}

TEST(Pager, ChangingTheSubjectToNothingEndsTheOffer) {
  scripted::Host host;
  SetUpBoard(host);
  OutOfHours(host);
  // Text is ready in the editor, so a run of it by mistake would show up as a posted message.
  host.EditorSaves("Hi\r\n");
  host.Caller().Line("Help").Yes().Yes().Enter();
  Page(host);
  EXPECT_TRUE(host.EditorRuns().empty());
  EXPECT_TRUE(host.Posted().empty());
  EXPECT_EQ(host.LogLines(), (std::vector<LogLine>{{0, "Out of hours page, reason 'Help'"},
                                                   {0, "No message to sysop entered"}}));
  EXPECT_EQ(host.Problems(), "");
}

TEST(Pager, ControlBytesInAFieldDoNotShiftTheLinesOfMsginf) {
  scripted::Host host;
  SetUpBoard(host);
  OutOfHours(host);
  // CR, LF and 0x1A each turn into one blank, hence two blanks in the middle and one at the end of
  // "Ann  Lee ". A raw line break would push the subject and the lines after it out of place.
  host.User().SetName("Ann\r\nLee\x1a");
  host.Caller().Line("Help").Yes().No().Enter();
  Page(host);
  ASSERT_EQ(host.EditorRuns().size(), 1u);
  EXPECT_EQ(host.EditorRuns()[0], "Ann  Lee \r\nSysop Name\r\nHelp\r\n0\r\nSysop mail\r\nYES\r\n");
}

// Sets the immutable attribute on a file while alive, when the file system and the privileges
// allow it: unlink then fails even for root.
class Immutable {
 public:
  explicit Immutable(const std::string& path) : path_(path) { set_ = Set(true); }
  ~Immutable() {
    // Clears the attribute only if this object managed to set it. The file can't be deleted while
    // it stands, so the guard is declared after the host and goes before it.
    if (set_) Set(false);
  }
  Immutable(const Immutable&) = delete;
  Immutable& operator=(const Immutable&) = delete;
  [[nodiscard]] bool set() const { return set_; }

 private:
  // Returns false when the file can't be opened or when the file system or missing privileges
  // refuse the change.
  bool Set(bool on) {
    const int fd = ::open(path_.c_str(), O_RDONLY);
    if (fd < 0) return false;
    int flags = 0;
    // The present flags are read first, so that only the immutable bit changes and the file keeps
    // its other attributes. If the read fails, nothing is written back.
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return ok;
  }
  std::string path_;
  bool set_ = false;
};

TEST(Pager, AnOldMsgtmpThatCannotBeDeletedIsNeverPosted) {
  for (const bool directory : {true, false}) {
    scripted::Host host;
    SetUpBoard(host);
    OutOfHours(host);
    const std::string what = directory ? "a directory MSGTMP" : "an immutable MSGTMP";
    if (directory) {
      fs::create_directory(host.BoardDir() + "MSGTMP");
      // The file inside keeps the directory from being removed as an empty one.
      host.WriteBoardFile("MSGTMP\\OLD", "x");
    } else {
      host.WriteBoardFile("MSGTMP", "another module's text\r\n");
    }
    Immutable guard(host.BoardDir() + "MSGTMP");
    // The directory case goes on even without the attribute, because its contents already block
    // the deletion.
    if (!directory && !guard.set()) {
      std::cout << "[ SKIPPED  ] " << what << ": the file system refuses the immutable flag\n";
      continue;
    }
    host.EditorSaves("new text\r\n");
    host.Caller().Line("Help").Yes().No().Enter();
    Page(host);
    // With an old MSGTMP still in place, its text could be mistaken for the caller's, so the
    // editor must not even start.
    EXPECT_TRUE(host.EditorRuns().empty()) << what;
    EXPECT_TRUE(host.Posted().empty()) << what;
    ASSERT_EQ(host.LogLines().size(), 3u) << what;
    // Only the start is compared, because the reason in the brackets differs between the two cases
    // and between systems.
    EXPECT_EQ(host.LogLines()[1].text.rfind("Can't delete old MSGTMP (", 0), 0u)
        << host.LogLines()[1].text;
    EXPECT_EQ(host.LogLines()[2].text, "No message to sysop entered") << what;
    EXPECT_EQ(host.AllText().substr(host.AllText().size() - kAborted.size()), kAborted) << what;
    EXPECT_EQ(host.Problems(), "") << what;
  }
}

// ---- PAGER.so through the loader ------------------------------------------------------------------

TEST(Pager, RunsAsALoadedModuleWhoseHandlerGoesWithIt) {
  const testsupport::TempDir temp("pager-e2e");
  const std::string& dir = temp.Path();
  // The module runs from a directory of its own because it writes PAGER.INI beside itself.
  fs::copy_file(PAGER_SO, dir + "/PAGER.so");
  {
    scripted::Host host;
    SetUpBoard(host);
    hostkit::ModuleLoader loader(dir);
    host.RunModulesWith(loader);
    host.Caller().Line("Help").Yes();
    host.Sysop().HotKey(host::kKeyAltC).Keys("A");
    EXPECT_EQ(host.MenuFunction(60, "pager"), 0);
    EXPECT_TRUE(host.LoaderFailures().empty());
    EXPECT_EQ(loader.residentCount(), 0u);
    EXPECT_EQ(host.AllText(), kReasonPrompt + kConfirm + kPaging + kSysopPrompt);
    EXPECT_TRUE(host.LogLines().empty());
    // The module is gone, and so is its handler: no call into the unloaded code.
    EXPECT_FALSE(host.PressHotKey(host::kKeyAltC));
    EXPECT_EQ(host.Problems(), "");
  }
  // Its INI file lies beside it; whatever the day, its key was missing and got 24 Y.
  std::ifstream ini(dir + "/PAGER.INI", std::ios::binary);
  std::stringstream text;
  text << ini.rdbuf();
  // Each English weekday name ends in "day", so the search holds on whichever day the test runs.
  EXPECT_NE(text.str().find("day=" + kAllDay + "\r\n"), std::string::npos) << text.str();
}

}  // namespace
