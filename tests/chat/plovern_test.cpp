// Plovern under the scripted host: the layout, the status line, the greeting, the hot keys, word
// wrap, scrolling and every control key, looked at on both screens with their colours.
#include "modules/chat/plovern/plovern.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "chat_fixture.h"
#include "host/host.h"

namespace {

using chat_fixture::OutputBetween;
using chat_fixture::Rows;

// Each value is the letter's ASCII code less 0x40, the byte a terminal sends for Ctrl plus that
// letter: 'W' is 0x57, so ^W is 0x17.
constexpr char kCtrlA = 0x01, kCtrlF = 0x06, kCtrlL = 0x0C, kCtrlR = 0x12, kCtrlU = 0x15,
               kCtrlW = 0x17;

// The status line's fixed part as Row() shows it; the time field follows from column 68.
const std::string kStatus = "Plovern  [^R=Redraw Win ^A=Redraw All ^W=Clear Win]";

// The status line's text with `field` right-aligned in columns 68 to 78 (column 79 holds the '*'
// or a blank).
std::string StatusRow(const std::string& field, bool star = false) {
  std::string row = kStatus;
  // Padding to 78 minus the field's length makes the field end at column 78 whatever its size.
  // "Left: 60m" has 9 characters, so the row is padded to 69 and the field takes columns 70 to 78;
  // "Left: 9999m" has 11 and starts at column 68. The '*' then lands in column 79.
  row.resize(78 - field.size(), ' ');
  row += field;
  if (star) row += '*';
  return row;
}

// A full line of 79 characters whose last word is "wordtail".
const std::string kFullLine = std::string(70, 'a') + " wordtail";

// Puts the host and the module back to a known state for a test, or for one pass of a table loop.
// Keys and shots are queued on the host first; StartNow() or a hot key then runs the whole chat
// over them, and the checks read the shots afterwards.
class Plovern : public chat_fixture::ChatTest {
 protected:
  void Fresh() override {
    ChatTest::Fresh();
    // The module keeps state between starts, such as the name flag of the last hot key, so it is
    // reset along with the host; otherwise one case would colour the next.
    plovern::ResetState();
    // Without a cursor flag a start is refused before anything is drawn, so the tests get one by
    // default and those that need other flags set them after this.
    host->User().SetFlags(host::kUserFlagCursorA);
  }
  // With "F" the chat runs inside this call, which comes back once the sysop's Esc has been read.
  // The script, Esc included, must therefore be queued before. The result is -1 when the module
  // stays loaded and 0 when it got no memory.
  int StartNow() { return host->Run(PlovernMain, {"C:\\BBS\\Plovern", "F"}); }
  // Without "F" the module just stays loaded and waits for a hot key. The ASSERT leaves this
  // helper alone, not the test that called it.
  void Install() { ASSERT_EQ(host->Run(PlovernMain, {"C:\\BBS\\Plovern"}), -1); }
};

// The two headers and the status line take three rows and the windows share the rest, the sysop's
// getting the odd row: 24 - 3 = 21 gives 11 and 10, 23 - 3 = 20 gives 10 and 10, 13 - 3 = 10 gives
// 5 and 5. Lengths 12, 25 and 0 are outside the range and are laid out as 24.
TEST_F(Plovern, LayoutFollowsTheScreenLengthFrom13To24AndTakes24ForAnyOther) {
  const struct {
    int length;
    int screen, sysopRows, callerRows;
  } cases[] = {
      {24, 24, 11, 10}, {23, 23, 10, 10}, {13, 13, 5, 5},
      {12, 24, 11, 10}, {25, 24, 11, 10}, {0, 24, 11, 10},
  };
  for (const auto& c : cases) {
    Fresh();
    host->User().SetScreenLength(static_cast<std::uint16_t>(c.length));
    // Shots and keys are taken in the order they are queued, so shot 0 shows the screen before the
    // "x" and shot 1 the screen after it.
    Snap();
    host->Caller().Keys("x");
    Snap();
    host->Sysop().Esc();
    EXPECT_EQ(StartNow(), -1);
    // The exact count also shows that the shots of the case before are gone; with any left over,
    // Shot(1) would belong to another screen length.
    ASSERT_EQ(chat_fixture::snapshots.size(), 2u) << c.length;
    const hostkit::Screen& screen = Shot(1).remote;
    // Row 1 is the sysop's header and the sysop's window runs from row 2 to sysopRows + 1, so with
    // 11 rows the caller's header is on row 13.
    const int callerHeader = c.sysopRows + 2;
    SCOPED_TRACE("screen length " + std::to_string(c.length));
    EXPECT_EQ(screen.Row(1), "  Sysop Name");
    EXPECT_EQ(screen.AttributeMismatch(1, 1, 80, 0x1E), 0);
    EXPECT_EQ(screen.Row(2), "Hi Ann, this is Sysop Name.");
    EXPECT_EQ(screen.AttributeMismatch(1, c.sysopRows + 1, 80, 0x0E), 0);  // last sysop row
    EXPECT_EQ(screen.Row(callerHeader), "  Test Caller");
    EXPECT_EQ(screen.AttributeMismatch(1, callerHeader, 80, 0x1F), 0);
    EXPECT_EQ(screen.Row(callerHeader + 1), "x");
    EXPECT_EQ(screen.AttributeMismatch(1, callerHeader + c.callerRows, 80, 0x0A), 0);
    // Checks the table against itself: with 11 and 10 rows, 13 + 10 + 1 is 24, the row on which
    // the status line is looked for next.
    EXPECT_EQ(callerHeader + c.callerRows + 1, c.screen);
    EXPECT_EQ(screen.Row(c.screen), StatusRow("Left: 60m"));
    EXPECT_EQ(screen.AttributeMismatch(1, c.screen + 1, 80, 0x07), 0);  // nothing below
    EXPECT_EQ(screen.Text(), Shot(1).local.Text());
    EXPECT_EQ(host->Problems(), "");
  }
}

TEST_F(Plovern, StatusLineColoursAndTheClosingText) {
  Snap();
  host->Sysop().Esc();
  StartNow();
  const hostkit::Screen& screen = Shot(0).remote;
  // The four checks join without a gap: columns 1 to 8, 9 to 52, 53 to 67 and 68 to 79. A colour
  // change one column off shows in one of them.
  EXPECT_EQ(screen.AttributeMismatch(1, 24, 8, 0x71), 0);    // "Plovern "
  EXPECT_EQ(screen.AttributeMismatch(9, 24, 44, 0x74), 0);   // the key help
  EXPECT_EQ(screen.AttributeMismatch(53, 24, 15, 0x71), 0);  // cleared in the name's colour
  EXPECT_EQ(screen.AttributeMismatch(68, 24, 12, 0x70), 0);  // the time field
  // The screen is cleared and the closing text is left for the host's own prompt.
  EXPECT_EQ(host->Remote().Text(), "\nEnd chat.\nPress ENTER to return to normality");
  // The closing text starts with an empty line, so its last line, 34 characters long, is on row 3.
  EXPECT_EQ(host->Remote().AttributeMismatch(1, 3, 34, 0x07), 0);
  EXPECT_EQ(host->Local().Text(), host->Remote().Text());
}

// Minutes below zero show as 0 and those above 9999 as 9999, so the field has at most the 11
// characters of "Left: 9999m". A longer one would run into the '*' column and past the end of the
// row, which could scroll the whole screen; rows 1 and 25 are looked at for that.
TEST_F(Plovern, TimeFieldStaysInItsColumnsWhateverTheMinutes) {
  const struct {
    int minutes;
    const char* field;
  } cases[] = {
      {60, "Left: 60m"},      {0, "Left: 0m"},          {-5, "Left: 0m"},
      {INT_MIN, "Left: 0m"},  {9999, "Left: 9999m"},    {10000, "Left: 9999m"},
      {123456789, "Left: 9999m"}, {INT_MAX, "Left: 9999m"},
  };
  for (const auto& c : cases) {
    Fresh();
    host->SetTimeLeft(c.minutes);
    Snap();
    host->Sysop().Esc();
    StartNow();
    const hostkit::Screen& screen = Shot(0).remote;
    EXPECT_EQ(screen.Row(24), StatusRow(c.field)) << c.minutes;
    EXPECT_EQ(screen.Row(1), "  Sysop Name") << c.minutes;  // nothing scrolled
    EXPECT_EQ(screen.Row(25), "") << c.minutes;
  }
}

TEST_F(Plovern, TimeFieldChangesOnlyWhenAKeyArrivesAndShowsTheSuspendedTimer) {
  host->User().SetFlags(host::kUserFlagCursorA | host::kUserFlagChatTimeFree);
  // The first shot is taken with 60 minutes and the hook then sets 42. The second shot must still
  // show 60, since no key came in between; the "x" brings 42 to the third.
  chat_fixture::afterSnap = [](scripted::Host& h) { h.SetTimeLeft(42); };
  Snap();  // the first shot, before any key: the '*' is there at once
  Snap();  // the minutes changed at the first shot; no key since
  host->Caller().Keys("x");
  Snap();
  host->Sysop().Esc();
  StartNow();
  EXPECT_EQ(Shot(0).remote.Row(24), StatusRow("Left: 60m", true));
  EXPECT_EQ(Shot(1).remote.Row(24), StatusRow("Left: 60m", true));
  EXPECT_EQ(Shot(2).remote.Row(24), StatusRow("Left: 42m", true));
  EXPECT_EQ(Shot(2).remote.Row(14), "x");
  EXPECT_TRUE(Shot(2).timerSuspended);
  EXPECT_FALSE(host->TimerSuspended());  // running again after the chat
}

TEST_F(Plovern, GreetingNamesTheCallerAndTheSysopWithinItsBuffer) {
  // "Sysop " is 6 characters and the S run 29, which makes 35. Of the 66 characters both names may
  // have, 31 are left for the first name. The greeting is then 3 + 31 + 10 + 35 + 1 = 80
  // characters, one more than a row takes, so its last word moves down.
  const std::string longSysop = "Sysop " + std::string(29, 'S');  // the field's 35 characters
  const struct {
    std::string firstName, sysop, header;
    // The rows are joined by a line feed, so a greeting that fits on row 2 ends in "\n" with the
    // empty row 3 after it.
    std::string rows;  // screen rows 2 and 3
  } cases[] = {
      {"Ann", "Sysop Name", "  Sysop Name", "Hi Ann, this is Sysop Name.\n"},
      {"", "Sysop Name", "  Sysop Name", "Hi there, this is Sysop Name.\n"},
      // Control bytes in names would select colours or act as chat keys: they are dropped.
      {"A\x01n\x0Cn\x06", "Sy\x1bsop\x17", "  Sysop", "Hi Ann, this is Sysop.\n"},
      // 66 characters for both names: the first name is cut to 31, and the 80-character greeting
      // wraps like typed text.
      {std::string(100, 'F'), longSysop, "  " + longSysop,
       "Hi " + std::string(31, 'F') + ", this is Sysop\n" + std::string(29, 'S') + "."},
  };
  for (const auto& c : cases) {
    Fresh();
    host->SetCallerFirstName(c.firstName);
    host->Config().SetSysopName(c.sysop);
    Snap();
    host->Sysop().Esc();
    StartNow();
    const hostkit::Screen& screen = Shot(0).remote;
    EXPECT_EQ(Rows(screen, 2, 3), c.rows) << c.firstName;
    EXPECT_EQ(screen.Row(1), c.header) << c.firstName;
    EXPECT_EQ(host->Problems(), "");
  }
}

TEST_F(Plovern, Alt9NamesTheSysopByTheBuiltInNameAndAlt2ByTheConfiguredOne) {
  const struct {
    const char* ini;  // nullptr: no INI file
    const char* builtIn;
  } cases[] = {
      {nullptr, "Sysop"},
      {"; the chat's settings\r\nBuiltInName = Night Owl\r\n", "Night Owl"},
      {"BuiltInName=\r\n", "Sysop"},
  };
  for (const auto& c : cases) {
    Fresh();
    // The file is written before the module is loaded, so the settings are there whether they are
    // read at loading or at a start.
    if (c.ini != nullptr) host->WriteBoardFile("Plovern.INI", c.ini);
    Install();
    // Each press runs a chat of its own to its Esc and adds one shot: 0 for Alt-9, 1 for Alt-2, 2
    // for Alt-9 again. The second Alt-9 shows that the flag can be set back, and leaves it set for
    // the start with F, shot 3.
    for (const std::uint16_t key : {host::kKeyAlt9, host::kKeyAlt2, host::kKeyAlt9}) {
      Snap();
      host->Sysop().Esc();
      EXPECT_TRUE(host->PressHotKey(key));
    }
    // A start with F keeps the flag of the last hot key.
    Snap();
    host->Sysop().Esc();
    StartNow();
    const std::string builtIn = c.builtIn;
    SCOPED_TRACE(builtIn);
    for (const int shot : {0, 2, 3}) {
      EXPECT_EQ(Shot(shot).remote.Row(1), "  " + builtIn);
      EXPECT_EQ(Shot(shot).remote.Row(2), "Hi Ann, this is " + builtIn + ".");
    }
    EXPECT_EQ(Shot(1).remote.Row(1), "  Sysop Name");
    EXPECT_EQ(Shot(1).remote.Row(2), "Hi Ann, this is Sysop Name.");
    EXPECT_EQ(host->Problems(), "");
  }
}

// Alt-C, Alt-2 and Alt-9 start a chat for a caller with cursor addressing. Without it Alt-C is
// passed on untaken and silent, while Alt-2 and Alt-9 are taken and answered with the refusal.
// Alt-1 and Alt-0 are not this module's keys.
TEST_F(Plovern, HotKeysForCallersWithAndWithoutCursorAddressing) {
  const std::string refusal = "\n\nUser does not have cursor addressing enabled - Use GASTRELL";
  const struct {
    bool cursor;
    std::uint16_t key;
    bool taken, chat, refused;
  } cases[] = {
      {true, host::kKeyAltC, true, true, false},   {true, host::kKeyAlt2, true, true, false},
      {true, host::kKeyAlt9, true, true, false},   {true, host::kKeyAlt1, false, false, false},
      {true, host::kKeyAlt0, false, false, false}, {false, host::kKeyAltC, false, false, false},
      {false, host::kKeyAlt2, true, false, true},  {false, host::kKeyAlt9, true, false, true},
  };
  for (const auto& c : cases) {
    Fresh();
    // Uses the other cursor flag than Fresh() does: either of the two is enough for a chat.
    host->User().SetFlags(c.cursor ? host::kUserFlagCursorC : 0);
    Install();
    // Esc is queued just for the cases that open a chat, as nothing would read it in the others.
    if (c.chat) host->Sysop().Esc();
    SCOPED_TRACE(std::to_string(c.key) + (c.cursor ? " cursor" : " no cursor"));
    EXPECT_EQ(host->PressHotKey(c.key), c.taken);
    EXPECT_EQ(host->Local().Text(), c.chat      ? "\nEnd chat.\nPress ENTER to return to normality"
                                   : c.refused ? refusal
                                               : "");
    // The refusal is for the sysop alone. The caller's screen stays empty, and the check below
    // shows that remote output is on again after the message.
    EXPECT_EQ(host->Remote().Text(), c.chat ? host->Local().Text() : "");
    EXPECT_TRUE(host->RemoteOutput());
    EXPECT_EQ(host->Problems(), "");
  }
  // A start with F refuses such a caller the same way, and stays loaded.
  Fresh();
  // A flag that has nothing to do with cursor addressing is set, so the refusal must come from the
  // missing cursor flags and not from flags that are all zero.
  host->User().SetFlags(host::kUserFlagPageAnyTime);
  EXPECT_EQ(StartNow(), -1);
  EXPECT_EQ(host->Local().Text(), refusal);
  EXPECT_EQ(host->Remote().Text(), "");
  // The refusal opens with two line feeds, so its text stands on row 3 and is two characters
  // shorter than the string.
  EXPECT_EQ(host->Local().AttributeMismatch(1, 3, static_cast<int>(refusal.size()) - 2, 0x07), 0);
}

TEST_F(Plovern, AStartDuringAChatOnlySetsTheNameFlagShownAtTheNextRedraw) {
  Install();
  Snap();
  // This key is read while the chat started by the Alt-2 press further down is running, so the
  // module is entered again from inside its own chat.
  host->Sysop().HotKey(host::kKeyAlt9);  // taken, but the chat goes on unchanged
  Snap();
  host->Sysop().Key(kCtrlR);
  Snap();
  host->Sysop().Esc();
  EXPECT_TRUE(host->PressHotKey(host::kKeyAlt2));
  // An equal count of output calls proves that nothing was drawn, which comparing the screens
  // would not: the same text drawn twice looks the same.
  EXPECT_EQ(Shot(1).outputCalls, Shot(0).outputCalls);
  EXPECT_EQ(Shot(1).remote.Row(1), "  Sysop Name");
  EXPECT_EQ(Shot(2).remote.Row(1), "  Sysop");
  EXPECT_EQ(Shot(2).remote.Row(2), "Hi Ann, this is Sysop Name.");  // the text is kept
  EXPECT_EQ(host->Problems(), "");
}

// A row takes 79 characters. The 80th sends the last word down with it, or goes down alone if the
// row has no blank or ends in one. A blank as the 80th character ends the row and is not kept.
TEST_F(Plovern, AFullLineWrapsOnBothScreensAndInTheStore) {
  const struct {
    const char* what;
    std::string typed;
    std::string rows;  // the two rows of the window from the first typed one
    // Counted from 1, one past the last character: "wordtailx" has 9 characters, so 10. Of the 100
    // 'd', 79 stay and 21 go down, so 22.
    int cursorColumn;  // on the second row
  } cases[] = {
      {"the last word moves", kFullLine + "x", std::string(70, 'a') + "\nwordtailx", 10},
      {"79 characters fit, the 80th wraps", std::string(79, 'b') + "c",
       std::string(79, 'b') + "\nc", 2},
      {"no blank: the line stays whole", std::string(100, 'd'),
       std::string(79, 'd') + "\n" + std::string(21, 'd'), 22},
      {"a blank only ends the line", kFullLine + " y", kFullLine + "\ny", 2},
      {"a blank at the end carries nothing", std::string(78, 'e') + " f",
       std::string(78, 'e') + "\nf", 2},
      {"bytes from 0x80 are part of a word",
       std::string(70, 'g') + " \xE1\xA0\x85\xFFtail" + "\xFF",
       std::string(70, 'g') + "\n\xE1\xA0\x85\xFFtail\xFF", 10},
  };
  for (const auto& c : cases) {
    for (const bool fromCaller : {false, true}) {
      Fresh();
      const int first = fromCaller ? 14 : 3;  // the sysop's first row holds the greeting
      scripted::Script typist = fromCaller ? host->Caller() : host->Sysop();
      typist.Keys(c.typed);
      Snap();
      // ^A draws both windows anew from the stored text. Shot 0 shows what typing left on the
      // screen and shot 1 what the store holds; if the wrap moved the word in one and not the
      // other, the two would differ.
      typist.Key(kCtrlA);
      Snap();
      host->Sysop().Esc();
      StartNow();
      SCOPED_TRACE(std::string(c.what) + (fromCaller ? " (caller)" : " (sysop)"));
      for (const hostkit::Screen* screen : {&Shot(0).remote, &Shot(0).local, &Shot(1).remote}) {
        EXPECT_EQ(Rows(*screen, first, first + 1), c.rows);
      }
      EXPECT_EQ(Shot(0).remote.cursorColumn(), c.cursorColumn);
      EXPECT_EQ(Shot(0).remote.cursorRow(), first + 1);
      EXPECT_EQ(Shot(0).remote.AttributeMismatch(1, first + 1, 10, fromCaller ? 0x0A : 0x0E), 0);
    }
  }
}

// Nine lines with Enter bring the cursor to the tenth and last row. The next line end drops the
// top four lines, L0 to L3: L4 becomes the first row, the line just ended the sixth, and typing
// goes on in the seventh, with three rows free below it.
TEST_F(Plovern, EnterOrAWrapOnTheLastRowOfTenScrollsByFour) {
  std::string nineLines;
  for (int i = 0; i < 9; ++i) nineLines += "L" + std::to_string(i) + "\r";
  const struct {
    const char* what;
    std::string typed;
    std::string rows;  // caller rows 14 to 23
  } cases[] = {
      {"Enter", nineLines + "L9\rnext", "L4\nL5\nL6\nL7\nL8\nL9\nnext\n\n\n"},
      {"wrap", nineLines + kFullLine + "x",
       "L4\nL5\nL6\nL7\nL8\n" + std::string(70, 'a') + "\nwordtailx\n\n\n"},
  };
  for (const auto& c : cases) {
    Fresh();
    host->Caller().Keys(c.typed);
    Snap();
    host->Caller().Key(kCtrlA);
    Snap();
    host->Sysop().Esc();
    StartNow();
    EXPECT_EQ(Rows(Shot(0).remote, 14, 23), c.rows) << c.what;
    EXPECT_EQ(Rows(Shot(1).remote, 14, 23), c.rows) << c.what;
    EXPECT_EQ(Rows(Shot(0).local, 14, 23), c.rows) << c.what;
    // The rows just above and below the caller's window must stay put: scrolling moves that
    // window's lines and not the screen.
    EXPECT_EQ(Shot(0).remote.Row(13), "  Test Caller") << c.what;
    EXPECT_EQ(Shot(0).remote.Row(24), StatusRow("Left: 60m")) << c.what;
  }
}

TEST_F(Plovern, BackspaceAtARowStartGoesUpWithoutErasingAndDelIsBackspace) {
  for (const char backspace : {'\x08', '\x7F'}) {
    Fresh();
    const std::string bs(1, backspace);
    // The first backspace has nowhere to go. After "ab" and Enter, the next one goes up to the end
    // of "ab" and erases nothing, the one after it erases the 'b', and "c" makes "ac".
    host->Caller().Keys(bs + "ab\r" + bs + bs + "c");  // nothing at row 0 column 0
    // The sysop's cursor starts on the row under the greeting. One backspace goes up behind the
    // full stop, the second erases it and "!" takes its place.
    host->Sysop().Keys(bs + bs + "!");                 // up into the greeting's line
    Snap();
    host->Caller().Key(kCtrlA);
    Snap();
    host->Sysop().Esc();
    StartNow();
    SCOPED_TRACE(backspace == '\x08' ? "BS" : "DEL");
    for (const hostkit::Screen* screen : {&Shot(0).remote, &Shot(0).local, &Shot(1).remote}) {
      EXPECT_EQ(Rows(*screen, 14, 15), "ac\n");
      EXPECT_EQ(Rows(*screen, 2, 3), "Hi Ann, this is Sysop Name!\n");
    }
  }
}

TEST_F(Plovern, EraseKeysEmptyTheLineOrThePressersWindowInTheStoreToo) {
  const struct {
    const char* what;
    bool fromCaller;
    char key;
    const char* then;                   // typed after the key
    std::string sysopRows, callerRows;  // rows 2 to 4 and 14 to 16
  } cases[] = {
      {"^U from the caller", true, kCtrlU, "\rm", "Hi Ann, this is Sysop Name.\ns1\n", "c1\n\nm"},
      {"^Y from the sysop", false, 0x19, "n\rm", "Hi Ann, this is Sysop Name.\nn\nm",
       "c1\nc2\n"},
      {"^W from the caller", true, kCtrlW, "n\rm", "Hi Ann, this is Sysop Name.\ns1\n",
       "n\nm\n"},
      {"^W from the sysop", false, kCtrlW, "n\rm", "n\nm\n", "c1\nc2\n"},
  };
  for (const auto& c : cases) {
    Fresh();
    host->Sysop().Keys("s1");
    host->Caller().Keys("c1\rc2");
    scripted::Script presser = c.fromCaller ? host->Caller() : host->Sysop();
    // The text typed after the key shows where the cursor was left. After ^U on "c2" the Enter and
    // "m" reach the third row, so the cursor had stayed on the second; after ^W "n" lands on the
    // window's first row.
    presser.Key(c.key).Keys(c.then);
    Snap();
    presser.Key(kCtrlA);
    Snap();
    host->Sysop().Esc();
    StartNow();
    // The second shot follows a redraw from the store, so text erased from the screen but still
    // stored would come back there. The sysop's ^W takes the greeting away too, as it is plain
    // text of that window.
    for (const auto& shot : chat_fixture::snapshots) {
      EXPECT_EQ(Rows(shot.remote, 2, 4), c.sysopRows) << c.what;
      EXPECT_EQ(Rows(shot.remote, 14, 16), c.callerRows) << c.what;
      EXPECT_EQ(shot.remote.Text(), shot.local.Text()) << c.what;
    }
  }
}

// ^R draws the presser's window on both screens, ^A both windows on both screens, and ^L both
// windows on the presser's screen alone. The status line is drawn with each of them.
TEST_F(Plovern, RedrawKeysDrawTheirPartOnTheirScreens) {
  const struct {
    const char* what;
    bool fromCaller;
    char key;
    bool sysopHeader, callerHeader, remote, local;
  } cases[] = {
      {"^R from the sysop", false, kCtrlR, true, false, true, true},
      {"^R from the caller", true, kCtrlR, false, true, true, true},
      {"^A from the caller", true, kCtrlA, true, true, true, true},
      {"^L from the sysop", false, kCtrlL, true, true, false, true},
      {"^L from the caller", true, kCtrlL, true, true, true, false},
  };
  for (const auto& c : cases) {
    Fresh();
    host->Sysop().Keys("s1");
    host->Caller().Keys("c1");
    Snap();
    (c.fromCaller ? host->Caller() : host->Sysop()).Key(c.key).Keys("z");
    Snap();
    host->Sysop().Esc();
    StartNow();
    SCOPED_TRACE(c.what);
    const std::string drawn = OutputBetween(*host, Shot(0).outputCalls, Shot(1).outputCalls);
    EXPECT_EQ(drawn.find("[G1,1][E]  Sysop Name\n") != std::string::npos, c.sysopHeader);
    EXPECT_EQ(drawn.find("[G1,13][E]  Test Caller\n") != std::string::npos, c.callerHeader);
    EXPECT_NE(drawn.find("[G1,24][C71][E]Plovern "), std::string::npos);
    // Every drawing call went where the key says; the typing afterwards goes to both.
    const auto& output = host->Output();
    // The last three calls are left out: the cursor move, the colour and the "z" typed after the
    // key, which go to both screens whatever the key.
    for (std::size_t i = Shot(0).outputCalls; i + 3 < Shot(1).outputCalls; ++i) {
      const auto kind = output[i].kind;
      if (kind == scripted::OutputCall::Kind::SetColour || kind == scripted::OutputCall::Kind::GotoXY) {
        continue;  // the cursor's moves to the presser's window, before and after
      }
      ASSERT_EQ(output[i].remote, c.remote) << i;
      ASSERT_EQ(output[i].local, c.local) << i;
    }
    // The cursor comes back to the presser's window, and the other's text is kept.
    const std::string typedAt = c.fromCaller ? "[G3,14][C0A]z" : "[G3,3][C0E]z";
    EXPECT_EQ(drawn.substr(drawn.size() - typedAt.size()), typedAt);
    EXPECT_EQ(Shot(1).remote.Row(3), c.fromCaller ? "s1" : "s1z");
    EXPECT_EQ(Shot(1).remote.Row(14), c.fromCaller ? "c1z" : "c1");
    // ^L shuts one screen out while it draws. Both outputs must be on again afterwards, or later
    // keys would be missing from one side.
    EXPECT_TRUE(host->RemoteOutput());
    EXPECT_TRUE(host->LocalOutput());
  }
}

TEST_F(Plovern, EscAndCtrlFFromTheCallerAreIgnoredFromTheSysopTheyActAndTheTimerRunsAtTheEnd) {
  host->Caller().Key(0x1B).Key(kCtrlF).Keys("x");
  Snap();
  host->Sysop().Key(kCtrlF);
  Snap();
  host->Sysop().Key(kCtrlF);
  Snap();
  // The third ^F suspends the timer again, so the last of the four events below, a restart, has no
  // key behind it and comes from the end of the chat.
  host->Sysop().Key(kCtrlF);  // suspended when the chat ends
  host->Sysop().Esc();
  EXPECT_EQ(StartNow(), -1);
  EXPECT_EQ(Shot(0).remote.Row(14), "x");
  EXPECT_EQ(Shot(0).remote.Row(24), StatusRow("Left: 60m"));
  EXPECT_FALSE(Shot(0).timerSuspended);
  EXPECT_EQ(Shot(1).remote.Row(24), StatusRow("Left: 60m", true));
  EXPECT_TRUE(Shot(1).timerSuspended);
  EXPECT_EQ(Shot(2).remote.Row(24), StatusRow("Left: 60m"));
  std::vector<std::string> timerEvents;
  for (const std::string& event : host->Events()) {
    if (event.find("Timer") != std::string::npos) timerEvents.push_back(event);
  }
  EXPECT_EQ(timerEvents, (std::vector<std::string>{"SuspendTimer", "RestartTimer",
                                                   "SuspendTimer", "RestartTimer"}));
  EXPECT_FALSE(host->TimerSuspended());
  EXPECT_EQ(host->Problems(), "");
}

// The cursor is moved and the colour set when the typing side changes, and not again within the
// run. Back on the sysop's side, the move goes to column 6, just behind "hello".
TEST_F(Plovern, ARunOfKeysFromOneSideCostsOneByteEach) {
  Snap();
  host->Sysop().Keys("hello");
  Snap();
  host->Caller().Keys("abc");
  Snap();
  host->Sysop().Keys("de");
  Snap();
  host->Sysop().Esc();
  StartNow();
  EXPECT_EQ(OutputBetween(*host, Shot(0).outputCalls, Shot(1).outputCalls), "hello");
  EXPECT_EQ(Shot(1).outputCalls - Shot(0).outputCalls, 5u);
  EXPECT_EQ(OutputBetween(*host, Shot(1).outputCalls, Shot(2).outputCalls), "[G1,14][C0A]abc");
  EXPECT_EQ(OutputBetween(*host, Shot(2).outputCalls, Shot(3).outputCalls), "[G6,3][C0E]de");
}

// Allocation that fails at a chosen call and keeps count of what is still held.
int allocationCalls = 0;
// Counts from 1, as the counter is raised before it is compared; with 0 no call fails.
int failingCall = 0;
int blocksHeld = 0;
void* CountedAllocate(std::size_t bytes) {
  // A refused call is counted as a call but not as a block held, so blocksHeld can be compared
  // with 0 after a failure.
  if (++allocationCalls == failingCall) return nullptr;
  ++blocksHeld;
  return std::malloc(bytes);
}
void CountedRelease(void* block) {
  --blocksHeld;
  std::free(block);
}

// A chat takes its memory in more than one call. Failing the first shows that no further call is
// made; failing the second shows that the first block is given back.
TEST_F(Plovern, AFailedAllocationHoldsNoChatAndReleasesWhatWasAllocated) {
  for (const int failing : {1, 2}) {
    for (const bool fromHotKey : {false, true}) {
      Fresh();
      plovern::SetMemory({CountedAllocate, CountedRelease});
      allocationCalls = 0;
      failingCall = failing;
      blocksHeld = 0;
      // With this flag a chat starts with the timer suspended, so a failed start that had already
      // touched the timer would show in the check below.
      host->User().SetFlags(host::kUserFlagCursorA | host::kUserFlagChatTimeFree);
      SCOPED_TRACE(std::to_string(failing) + (fromHotKey ? " hot key" : " F"));
      if (fromHotKey) {
        Install();
        EXPECT_TRUE(host->PressHotKey(host::kKeyAlt2));  // the key is taken all the same
      } else {
        EXPECT_EQ(StartNow(), 0);
      }
      EXPECT_EQ(blocksHeld, 0);
      EXPECT_EQ(allocationCalls, failing);
      EXPECT_EQ(host->Remote().Text(), "");
      EXPECT_EQ(host->Local().Text(), "");
      EXPECT_EQ(host->LogLines(),
                (std::vector<scripted::LogLine>{{0, "Plovern: no memory for the chat windows"}}));
      EXPECT_FALSE(host->TimerSuspended());
      // Nothing is left behind: with memory the next start holds its chat.
      failingCall = 0;
      // Queued only now, since the failed start opened no chat that could read it.
      host->Sysop().Esc();
      if (fromHotKey) {
        EXPECT_TRUE(host->PressHotKey(host::kKeyAlt2));
      } else {
        EXPECT_EQ(StartNow(), -1);
      }
      EXPECT_EQ(host->Local().Row(2), "End chat.");
      EXPECT_EQ(blocksHeld, 0);
      EXPECT_EQ(host->Problems(), "");
      // Puts the normal allocator back, so that tests run after this one do not go through the
      // counters.
      plovern::SetMemory({std::malloc, std::free});
    }
  }
}

}  // namespace
