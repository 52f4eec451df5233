// Gastrell under the scripted host: the greeting, the hot keys, the colours of the two sides,
// word wrap, the control keys and the caller's timer.
#include "modules/chat/gastrell/gastrell.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chat_fixture.h"
#include "host/host.h"

namespace {

using chat_fixture::OutputBetween;
using chat_fixture::Rows;

constexpr char kCtrlF = 0x06;
constexpr std::uint8_t kSysopColour = 0x0E;
constexpr std::uint8_t kCallerColour = 0x03;

// Moving its last word down, with the blank before it dropped, leaves the 70 letters alone on the
// row.
const std::string kFullLine = std::string(70, 'a') + " wordtail";  // 79 characters

// The typists of a row as a string: 's' for the sysop's colour, 'c' for the caller's, '?' else.
std::string Typists(const hostkit::Screen& screen, int row, int length) {
  // Screen columns count from 1. The typist can't be read from the text, so the colour attribute
  // of each cell stands for the side that typed it.
  std::string typists;
  for (int column = 1; column <= length; ++column) {
    const std::uint8_t attribute = screen.At(column, row).attribute;
    typists += attribute == kSysopColour ? 's' : attribute == kCallerColour ? 'c' : '?';
  }
  return typists;
}

// Keeps the order of the two timer calls and drops the host's other events, so the tests can
// compare whole sequences.
std::vector<std::string> TimerEvents(const scripted::Host& host) {
  std::vector<std::string> events;
  for (const std::string& event : host.Events()) {
    if (event == "SuspendTimer" || event == "RestartTimer") events.push_back(event);
  }
  return events;
}

// Gastrell keeps state between starts, such as which sysop name was chosen last. Fresh() is
// virtual and called from SetUp(), so that state is cleared for each test and again for each case
// of a table.
class Gastrell : public chat_fixture::ChatTest {
 protected:
  void Fresh() override {
    ChatTest::Fresh();
    gastrell::ResetState();
  }
  // With F the chat runs inside this call until the sysop's Esc. The keys, the snapshots and that
  // Esc must therefore be in the script beforehand.
  int StartNow() { return host->Run(GastrellMain, {"C:\\BBS\\Gastrell", "F"}); }
  // Without F the program stays installed and waits for its hot keys. A failed ASSERT leaves this
  // method but not the test that called it.
  void Install() { ASSERT_EQ(host->Run(GastrellMain, {"C:\\BBS\\Gastrell"}), -1); }
};

TEST_F(Gastrell, GreetingInWhiteAndTheClosingText) {
  // An empty first name becomes "there", and control characters inside a name are dropped.
  const struct {
    std::string firstName;
    const char* row;
  } cases[] = {
      {"Ann", "Hi Ann, this is Sysop Name."},
      {"", "Hi there, this is Sysop Name."},
      {"A\x01n\x0Cn", "Hi Ann, this is Sysop Name."},
      {std::string(100, 'F'), nullptr},  // cut to what the greeting holds
  };
  for (const auto& c : cases) {
    Fresh();
    host->SetCallerFirstName(c.firstName);
    Snap();
    host->Sysop().Esc();
    EXPECT_EQ(StartNow(), -1);
    // The long name is cut to 56 letters: 3 for "Hi ", 56, and 21 for the rest make 80 characters.
    const std::string row =
        c.row != nullptr ? c.row : "Hi " + std::string(56, 'F') + ", this is Sysop Name.";
    EXPECT_EQ(Rows(Shot(0).remote, 1, 3), "\n" + row + "\n") << c.firstName;
    EXPECT_EQ(Shot(0).remote.AttributeMismatch(1, 2, static_cast<int>(row.size()), 0x0F), 0);
    EXPECT_EQ(host->Remote().Text(), "\n" + row + "\n\nEnd chat.") << c.firstName;
    EXPECT_EQ(host->Local().Text(), host->Remote().Text());
    EXPECT_EQ(host->Problems(), "");
  }
}

TEST_F(Gastrell, HotKeysChooseTheSysopNameAndAStartWithFKeepsIt) {
  host->WriteBoardFile("Gastrell.INI", "BuiltInName=Night Owl\r\n");
  host->User().SetFlags(0);  // no cursor addressing: the line chat takes Alt-C all the same
  Install();
  // Alt-0 comes again before Alt-C, so the name shown for Alt-C proves that the key sets the
  // choice itself and doesn't keep the last one.
  const struct {
    std::uint16_t key;
    const char* name;  // nullptr: not taken
  } keys[] = {
      {host::kKeyAlt0, "Night Owl"}, {host::kKeyAlt1, "Sysop Name"}, {host::kKeyAlt0, "Night Owl"},
      {host::kKeyAltC, "Sysop Name"}, {host::kKeyAlt2, nullptr},     {host::kKeyAlt9, nullptr},
  };
  for (const auto& k : keys) {
    const std::size_t before = host->Output().size();
    // PressHotKey() runs the whole chat before it returns, so the Esc has to be queued first. For
    // a key that isn't taken there is no chat for it to end.
    if (k.name != nullptr) host->Sysop().Esc();
    EXPECT_EQ(host->PressHotKey(k.key), k.name != nullptr) << k.key;
    const std::string shown = OutputBetween(*host, before, host->Output().size());
    EXPECT_EQ(shown, k.name != nullptr
                         ? "[C0F]\nHi Ann, this is " + std::string(k.name) + ".\n\x07\nEnd chat.\n"
                         : "")
        << k.key;
  }
  // A start with F keeps the flag of the last hot key.
  host->Sysop().Esc();
  // The loop left the other name chosen, so this press is what the start with F has to remember.
  host->PressHotKey(host::kKeyAlt0);
  host->Sysop().Esc();
  StartNow();
  const std::string text = host->AllText();
  // The text holds all chats so far; the search from the end finds the greeting of the last one.
  EXPECT_EQ(text.substr(text.rfind("Hi Ann")), "Hi Ann, this is Night Owl.\n\x07\nEnd chat.\n");
  EXPECT_EQ(host->Problems(), "");
}

TEST_F(Gastrell, EachCharacterShowsInItsTypistsColourSetOnlyWhenTheSideChanges) {
  // Taken before the first key, so the output between the two snapshots is free of the greeting.
  Snap();
  host->Sysop().Keys("ab");
  host->Caller().Keys("cd");
  host->Sysop().Keys("e");
  Snap();
  host->Sysop().Esc();
  StartNow();
  // Five characters need three colour calls, one at each change of side. The sysop's first is
  // needed too, as the greeting was white.
  EXPECT_EQ(OutputBetween(*host, Shot(0).outputCalls, Shot(1).outputCalls),
            "[C0E]ab[C03]cd[C0E]e");
  EXPECT_EQ(Shot(1).remote.Row(3), "abcde");
  EXPECT_EQ(Typists(Shot(1).remote, 3, 5), "sscc" "s");
}

TEST_F(Gastrell, AFullLineWrapsAndACarriedWordKeepsItsTypistsColours) {
  // In the case typed by both sides, 70 letters, " wo", "rdta" and "il" make 79 characters and the
  // x is the 80th. The word moves down with two cells of the sysop's, four of the caller's and
  // three of the sysop's. A blank as the 80th character ends the line without being shown.
  const struct {
    const char* what;
    std::string sysop, caller, sysopAfter;  // typed in this order
    std::string rows;                       // rows 3 and 4
    std::string typists;                    // of row 4
  } cases[] = {
      {"the last word moves", kFullLine + "x", "", "", std::string(70, 'a') + "\nwordtailx",
       "sssssssss"},
      {"79 characters fit, the 80th wraps", std::string(79, 'b'), "c", "",
       std::string(79, 'b') + "\nc", "c"},
      {"no blank: the line stays as it was", std::string(79, 'b') + "cd", "", "",
       std::string(79, 'b') + "\ncd", "ss"},
      {"a blank only ends the line", kFullLine, " y", "", kFullLine + "\ny", "c"},
      {"a word typed by both sides", std::string(70, 'a') + " wo", "rdta", "il" "x",
       std::string(70, 'a') + "\nwordtailx", "sscccc" "sss"},
      {"bytes from 0x80 are part of a word", std::string(70, 'g') + " \xE1\xA0\x85\xFF", "tail",
       "\xFF", std::string(70, 'g') + "\n\xE1\xA0\x85\xFFtail\xFF", "sssscccc" "s"},
      {"Tab on a line of 10 characters", "0123456789\tz", "", "", "0123456789\nz", "s"},
      {"Enter", "0123\r", "z", "", "0123\nz", "c"},
  };
  for (const auto& c : cases) {
    Fresh();
    host->Sysop().Keys(c.sysop);
    host->Caller().Keys(c.caller);
    host->Sysop().Keys(c.sysopAfter);
    Snap();
    host->Sysop().Esc();
    StartNow();
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Rows(Shot(0).remote, 3, 4), c.rows);
    EXPECT_EQ(Rows(Shot(0).local, 3, 4), c.rows);
    EXPECT_EQ(Typists(Shot(0).remote, 4, static_cast<int>(c.typists.size())), c.typists);
    EXPECT_EQ(Shot(0).remote.Row(5), "");  // the full line is not repeated
  }
}

TEST_F(Gastrell, BackspaceErasesOnTheLineOnlyAndDelIsBackspace) {
  for (const char backspace : {'\x08', '\x7F'}) {
    Fresh();
    const std::string bs(1, backspace);
    // The backspace in front finds an empty line and does nothing; the later one takes the b,
    // which leaves "ac".
    host->Caller().Keys(bs + "ab" + bs + "c\r");
    Snap();
    host->Sysop().Keys(bs);  // at the start of a line: nothing
    Snap();
    host->Sysop().Keys("d");
    Snap();
    host->Sysop().Esc();
    StartNow();
    SCOPED_TRACE(backspace == '\x08' ? "BS" : "DEL");
    EXPECT_EQ(Rows(Shot(2).remote, 3, 4), "ac\nd");
    // Equal counts mean that the backspace at the start of the line sent no output at all, not
    // even a cursor move.
    EXPECT_EQ(Shot(1).outputCalls, Shot(0).outputCalls);
    EXPECT_EQ(host->AllText().find('\x7F'), std::string::npos);
  }
}

TEST_F(Gastrell, EscAndCtrlFFromTheCallerAreIgnoredFromTheSysopTheyAct) {
  // If the caller's Esc acted, the chat would end before the x, and a Ctrl-F that acted would add
  // to the timer events below.
  host->Caller().Key(0x1B).Key(kCtrlF).Keys("x");
  host->Sysop().Key(kCtrlF);
  Snap();
  host->Sysop().Key(kCtrlF).Esc();
  StartNow();
  EXPECT_EQ(TimerEvents(*host), (std::vector<std::string>{"SuspendTimer", "RestartTimer"}));
  EXPECT_TRUE(Shot(0).timerSuspended);
  EXPECT_EQ(Shot(0).remote.Row(3), "x");
  EXPECT_EQ(Shot(0).remote.Row(4), "");  // the note is the sysop's only
  EXPECT_EQ(Shot(0).local.Row(4), "Timer suspended");
  // Locally the line being typed is shown again under each note, so x stands there three times and
  // once on the caller's screen.
  EXPECT_EQ(host->Local().Text(),
            "\nHi Ann, this is Sysop Name.\nx\nTimer suspended\nx\nTimer restarted\nx\nEnd chat.");
  EXPECT_EQ(host->Remote().Text(), "\nHi Ann, this is Sysop Name.\nx\nEnd chat.");
  EXPECT_FALSE(host->TimerSuspended());
}

TEST_F(Gastrell, CtrlFShowsTheLineAgainLocallySoThatACarriedWordIsErasedWhole) {
  // The line is 75 characters long at the Ctrl-F. The caller's "tail" fills it to 79 and the x
  // makes it wrap.
  host->Sysop().Keys(std::string(70, 'a') + " word").Key(kCtrlF);
  host->Caller().Keys("tailx");
  Snap();
  host->Sysop().Esc();
  StartNow();
  EXPECT_EQ(Rows(Shot(0).remote, 3, 4), std::string(70, 'a') + "\nwordtailx");
  // Row 3 keeps the line as it was before the note. The wrap works on the copy in row 5, where the
  // whole word is there to be erased, and carries it to row 6.
  EXPECT_EQ(Rows(Shot(0).local, 3, 6), kFullLine.substr(0, 75) + "\nTimer suspended\n" +
                                           std::string(70, 'a') + "\nwordtailx");
  EXPECT_EQ(Typists(Shot(0).local, 6, 9), "sssscccc" "c");
}

TEST_F(Gastrell, CtrlFGivesBackTheRemoteOutputItFoundAndTheNextCharacterSetsItsColour) {
  for (const bool remoteOn : {true, false}) {
    Fresh();
    host->SetRemoteOutput(remoteOn);
    host->Sysop().Keys("ab").Key(kCtrlF);
    Snap();
    host->Sysop().Keys("c");
    Snap();
    host->Sysop().Esc();
    StartNow();
    EXPECT_EQ(host->RemoteOutput(), remoteOn);
    // The sysop typed last before the note as well, yet the colour is set again, because the note
    // and the repeated line came in between.
    EXPECT_EQ(OutputBetween(*host, Shot(0).outputCalls, Shot(1).outputCalls), "[C0E]c");
    EXPECT_EQ(Shot(1).local.Row(5), "abc");
    EXPECT_EQ(Shot(1).remote.Row(3), remoteOn ? "abc" : "");
  }
}

TEST_F(Gastrell, TheTimerStandsStillForACallerWhoseChatTimeIsFreeAndRunsAfterEveryChat) {
  // The end of a chat restarts the timer if it is suspended then. With free chat time it is
  // suspended from the start, so one Ctrl-F restarts it and the end adds nothing, while two leave
  // it suspended for the end to restart.
  const struct {
    std::uint32_t flags;
    int ctrlFs;
    std::vector<std::string> events;
  } cases[] = {
      {host::kUserFlagChatTimeFree, 0, {"SuspendTimer", "RestartTimer"}},
      {host::kUserFlagChatTimeFree, 1, {"SuspendTimer", "RestartTimer"}},
      {host::kUserFlagChatTimeFree, 2, {"SuspendTimer", "RestartTimer", "SuspendTimer", "RestartTimer"}},
      {0, 0, {}},
      {0, 1, {"SuspendTimer", "RestartTimer"}},
  };
  for (const auto& c : cases) {
    Fresh();
    host->User().SetFlags(c.flags);
    for (int i = 0; i < c.ctrlFs; ++i) host->Sysop().Key(kCtrlF);
    host->Sysop().Esc();
    StartNow();
    EXPECT_EQ(TimerEvents(*host), c.events) << c.flags << " " << c.ctrlFs;
    EXPECT_FALSE(host->TimerSuspended());
  }
}

TEST_F(Gastrell, AStartDuringAChatOnlySetsTheNameFlag) {
  Install();
  // The Alt-0 is pressed between two letters of a running chat. Both letters stay on one line with
  // no second greeting.
  host->Sysop().Keys("a").HotKey(host::kKeyAlt0).Keys("b").Esc();
  EXPECT_TRUE(host->PressHotKey(host::kKeyAlt1));
  EXPECT_EQ(host->Remote().Text(), "\nHi Ann, this is Sysop Name.\nab\nEnd chat.");
  host->Sysop().Esc();
  StartNow();  // F keeps the flag the Alt-0 set
  // Without an INI file the built-in name is "Sysop". The full stop right after it tells it from
  // "Sysop Name".
  EXPECT_NE(host->Remote().Text().find("Hi Ann, this is Sysop."), std::string::npos);
  EXPECT_EQ(host->Problems(), "");
}

}  // namespace
