// The chats and the pager over telnet: bbshost --listen on the sample board with the sysop's
// console in a real terminal (tmux), callers through Debian's telnet client in a second tmux
// window or through the small telnet client of the tests. The sample board's logon list loads
// the line chat, then the split-screen chat, so both wait on their hot keys during every call.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "board_fixture.h"
#include "console_listener.h"
#include "tests/support/tmux/tmux.h"
#include "test_caller.h"
#include "text_match.h"
#include "tmux_telnet.h"

namespace {



// Waits until the console (window 0) and the caller's window (1) show the same screen, colours
// and all.
bool WaitAlike(testsupport::Tmux& tmux, std::string* console, std::string* caller) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    *console = tmux.Screen("t:0", true);
    *caller = tmux.Screen("t:1", true);
    if (*console == *caller) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// The listener on a fresh sample board, its console in tmux window 0.
class ChatOverTelnet : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v tmux >/dev/null 2>&1 && command -v telnet >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "tmux or telnet is not installed";
    }
    board_ = scratch_.root() + "/sample";
    ASSERT_EQ(std::system((std::string(MKBOARD_BIN) + " " SAMPLE_HOST_DIR " " + board_).c_str()), 0);
    std::string screen;
    port_ = StartConsoleListener(tmux_, board_, &screen);
    ASSERT_NE(port_, 0) << screen;
  }
  void TearDown() override {
    if (port_ != 0) StopConsoleListener(tmux_);
  }

  // Debian's telnet in window 1 logs Ann Lee in; with `lineTerminal` she says at the login that
  // her terminal has no cursor addressing.
  void TelnetLogIn(bool lineTerminal) {
    ASSERT_TRUE(TmuxTelnetLogIn(tmux_, "t:1", port_, "Ann Lee", "ann-secret", lineTerminal));
  }

  // The test's telnet client logs Ann Lee in with the terminal as detected from its type.
  bool ClientLogIn(TestCaller& caller) { return caller.LogIn(port_, "Ann Lee", "ann-secret"); }

  // The sysop views node 1 at the console.
  void ViewNodeOne() {
    std::string screen;
    ASSERT_TRUE(tmux_.WaitFor("t:0", "Ann Lee", &screen)) << screen;
    tmux_.Type("t:0", "1");
    ASSERT_TRUE(tmux_.WaitFor("t:0", "Your choice:", &screen)) << screen;
  }

  std::string ActivityLog() { return scratch_.Read(board_ + "/ACTIVITY.LOG"); }

  FixtureBoard scratch_;
  std::string board_;
  testsupport::Tmux tmux_{"bbshost-chat"};
  int port_ = 0;
};

TEST_F(ChatOverTelnet, AltCGivesTheSplitScreenOnBothScreensInTheirColoursAndDelErases) {
  TelnetLogIn(false);
  ViewNodeOne();
  tmux_.Press("t:0", "M-c");
  std::string screen;
  ASSERT_TRUE(tmux_.WaitFor("t:1", "Hi Ann, this is Sam Sysop.", &screen)) << screen;
  tmux_.Type("t:0", "hello");
  ASSERT_TRUE(tmux_.WaitFor("t:1", "hello", &screen)) << screen;
  // The caller's telnet sends DEL (0x7F) for Backspace: the x goes from the screen and the store.
  tmux_.Type("t:1", "hi thex");
  tmux_.Press("t:1", "BSpace");
  tmux_.Type("t:1", "re");
  ASSERT_TRUE(tmux_.WaitFor("t:1", "hi there", &screen)) << screen;
  tmux_.Press("t:1", "C-r");  // the caller's window drawn again from its store
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  std::string caller;
  std::string console;
  ASSERT_TRUE(WaitAlike(tmux_, &console, &caller)) << "console:\n"
                                                         << console << "\ncaller:\n"
                                                         << caller;
  const std::string text = tmux_.Screen("t:1");
  EXPECT_EQ(Row(text, 1), "  Sam Sysop") << text;
  EXPECT_EQ(Row(text, 2), "Hi Ann, this is Sam Sysop.") << text;
  EXPECT_EQ(Row(text, 3), "hello") << text;
  EXPECT_EQ(Row(text, 13), "  Ann Lee") << text;
  EXPECT_EQ(Row(text, 14), "hi there") << text;
  EXPECT_EQ(Row(text, 24).rfind("Plovern  [^R=Redraw Win ^A=Redraw All ^W=Clear Win]", 0), 0u)
      << text;
  EXPECT_TRUE(Has(Row(text, 24), "Left: 60m")) << text;
  // Headers on blue (yellow and bright white), sysop text yellow, caller text light green,
  // the status line on light grey in blue, red and black.
  EXPECT_TRUE(Has(Row(caller, 1), "\x1b[93m\x1b[44m  Sam Sysop")) << caller;
  EXPECT_TRUE(Has(Row(caller, 2), "\x1b[40mHi Ann")) << caller;
  EXPECT_TRUE(Has(Row(caller, 13), "\x1b[97m\x1b[44m  Ann Lee")) << caller;
  EXPECT_TRUE(Has(Row(caller, 14), "\x1b[92m\x1b[40mhi there")) << caller;
  EXPECT_TRUE(Has(Row(caller, 24), "\x1b[34m\x1b[47mPlovern \x1b[31m [^R")) << caller;
  EXPECT_TRUE(Has(Row(caller, 24), "\x1b[30m  Left: 60m")) << caller;

  tmux_.Press("t:0", "Escape");
  ASSERT_TRUE(tmux_.WaitFor("t:1", "Press ENTER to return to normality", &screen)) << screen;
  EXPECT_TRUE(Has(screen, "End chat.")) << screen;
  EXPECT_FALSE(Has(screen, "Plovern")) << "the chat's screen was cleared: " << screen;
  ASSERT_TRUE(tmux_.WaitFor("t:0", "End chat.", &screen)) << screen;
  tmux_.Press("t:1", "Enter");  // the menu once more
  ASSERT_TRUE(tmux_.WaitFor("t:1", "Your choice:", &screen)) << screen;
  tmux_.Type("t:1", "g");
  ASSERT_TRUE(tmux_.WaitFor("t:0", "1  (waiting for a caller)", &screen)) << screen;
}

TEST_F(ChatOverTelnet, AltCGivesTheLineChatToACallerWithoutCursorAddressing) {
  TelnetLogIn(true);
  ViewNodeOne();
  tmux_.Press("t:0", "M-c");
  std::string screen;
  ASSERT_TRUE(tmux_.WaitFor("t:1", "Hi Ann, this is Sam Sysop.", &screen)) << screen;
  tmux_.Type("t:0", "hello ");
  ASSERT_TRUE(tmux_.WaitFor("t:1", "hello", &screen)) << screen;
  tmux_.Type("t:1", "hi thex");
  tmux_.Press("t:1", "BSpace");  // DEL from the caller's telnet
  tmux_.Type("t:1", "re");
  ASSERT_TRUE(tmux_.WaitFor("t:1", "hello hi there", &screen)) << screen;
  ASSERT_TRUE(tmux_.WaitFor("t:0", "hello hi there", &screen)) << screen;
  EXPECT_FALSE(Has(screen, "Plovern")) << screen;
  EXPECT_FALSE(Has(screen, "cursor addressing enabled")) << screen;

  std::string caller;
  std::string console;
  ASSERT_TRUE(WaitAlike(tmux_, &console, &caller)) << "console:\n"
                                                         << console << "\ncaller:\n"
                                                         << caller;
  // The greeting in white, then each side's characters in its colour: yellow, then cyan.
  EXPECT_TRUE(Has(caller, "\x1b[97mHi Ann, this is Sam Sysop.\n\x1b[93mhello \x1b[36mhi there"))
      << caller;

  tmux_.Press("t:0", "Escape");
  ASSERT_TRUE(tmux_.WaitFor("t:1", "End chat.", &screen)) << screen;
  ASSERT_TRUE(tmux_.WaitFor("t:0", "End chat.", &screen)) << screen;
  tmux_.Type("t:1", "g");
  ASSERT_TRUE(tmux_.WaitFor("t:0", "1  (waiting for a caller)", &screen)) << screen;
}

// How the sysop answers a page, and which chat the caller's terminal gets.
struct AnswerCase {
  const char* how;
  const char* terminalType;  // "xterm": cursor addressing; "DUMB": a line terminal
  bool hotKey;               // Alt-C during the tune, then A; else C ends the tune
};

TEST_F(ChatOverTelnet, AnAnsweredPageStartsTheChatTheCallersTerminalCanShowAndEndsQuietly) {
  const AnswerCase cases[] = {
      {"C, cursor addressing", "xterm", false},
      {"C, line terminal", "DUMB", false},
      {"Alt-C during the tune, cursor addressing", "xterm", true},
      {"Alt-C during the tune, line terminal", "DUMB", true},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.how);
    const std::size_t logBefore = ActivityLog().size();
    TestCaller caller(c.terminalType);
    ASSERT_TRUE(ClientLogIn(caller)) << caller.text();
    EXPECT_TRUE(Has(caller.text(), std::string(c.terminalType[0] == 'x'
                                                    ? "ANSI with cursor addressing"
                                                    : "A line terminal")))
        << caller.text();
    ViewNodeOne();
    caller.Mark();
    caller.Send("p");
    ASSERT_TRUE(caller.WaitFor("Page reason: ")) << caller.text();
    caller.Send("Need a hand\r\n");
    ASSERT_TRUE(caller.WaitFor("Are you sure you wish to page?")) << caller.text();
    caller.Send("y");
    ASSERT_TRUE(caller.WaitFor("Paging Sam Sysop ... ")) << caller.text();
    std::string screen;
    ASSERT_TRUE(tmux_.WaitFor("t:0", "(press 'C' to start chat or 'A' to abort)", &screen)) << screen;

    caller.Mark();
    tmux_.Press("t:0", c.hotKey ? "M-c" : "c");
    ASSERT_TRUE(caller.WaitFor("Hi Ann, this is Sam Sysop.")) << caller.text();
    ASSERT_TRUE(tmux_.WaitFor("t:0", "Hi Ann, this is Sam Sysop.", &screen)) << screen;
    // The caller types, with a DEL for Backspace.
    caller.Send("abx\x7f" "c");
    ASSERT_TRUE(tmux_.WaitFor("t:0", "abc", &screen)) << screen;
    if (c.terminalType[0] == 'x') {
      EXPECT_TRUE(Has(caller.text(), "Plovern ")) << caller.text();
      EXPECT_TRUE(Has(caller.text(), "\x1b[24;1H")) << "the status line is placed on row 24";
      EXPECT_TRUE(Has(screen, "  Ann Lee")) << screen;
    } else {
      EXPECT_FALSE(Has(caller.text(), "Plovern")) << caller.text();
      EXPECT_FALSE(Has(caller.text(), "\x1b[24;1H")) << caller.text();
      EXPECT_FALSE(Has(caller.text(), "cursor addressing enabled")) << caller.text();
      EXPECT_TRUE(caller.WaitFor("abx\b \bc", 5000)) << caller.text();
    }
    tmux_.Press("t:0", "Escape");
    ASSERT_TRUE(caller.WaitFor("End chat.")) << caller.text();
    if (c.hotKey) {
      // The chat ran inside the tune, which goes on until the sysop's A.
      ASSERT_TRUE(tmux_.WaitFor("t:0", "End chat.", &screen)) << screen;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      tmux_.Type("t:0", "a");
    }
    caller.Mark();
    caller.Send("\r\n");
    ASSERT_TRUE(caller.WaitFor("Your choice: ")) << caller.text();
    EXPECT_FALSE(Has(caller.text(), "unavailable")) << caller.text();
    EXPECT_FALSE(Has(caller.text(), "leave a message")) << caller.text();
    const std::string activity = ActivityLog().substr(logBefore);
    EXPECT_FALSE(Has(activity, "page")) << activity;
    EXPECT_FALSE(Has(activity, "message")) << activity;
    EXPECT_FALSE(Has(activity, "failed")) << activity;
    caller.Send("g");
    ASSERT_TRUE(caller.WaitClosed()) << caller.text();
    ASSERT_TRUE(tmux_.WaitFor("t:0", "1  (waiting for a caller)", &screen)) << screen;
  }
}

TEST_F(ChatOverTelnet, AnUnansweredPageLeavesAMessageInTheSysopsArea) {
  TestCaller caller;
  ASSERT_TRUE(ClientLogIn(caller)) << caller.text();
  ViewNodeOne();
  caller.Send("p");
  ASSERT_TRUE(caller.WaitFor("Page reason: ")) << caller.text();
  caller.Send("Need a hand\r\n");
  ASSERT_TRUE(caller.WaitFor("Are you sure you wish to page?")) << caller.text();
  caller.Send("y");
  std::string screen;
  ASSERT_TRUE(tmux_.WaitFor("t:0", "(press 'C' to start chat or 'A' to abort)", &screen)) << screen;
  tmux_.Type("t:0", "a");
  ASSERT_TRUE(caller.WaitFor("The sysop is unavailable right now.")) << caller.text();
  ASSERT_TRUE(caller.WaitFor("Would you like to leave a message to Sam Sysop?")) << caller.text();
  caller.Send("y");
  ASSERT_TRUE(caller.WaitFor("Would you like to change the subject?")) << caller.text();
  caller.Send("n");
  ASSERT_TRUE(caller.WaitFor(" 1: ")) << caller.text();
  caller.Send("Hello Sam,\r\nplease call me back.\r\n/s\r\n");
  ASSERT_TRUE(caller.WaitFor("Your choice: ")) << caller.text();
  EXPECT_FALSE(Has(caller.text(), "press 'C'")) << "the sysop's prompt is the console's alone";
  caller.Send("g");
  ASSERT_TRUE(caller.WaitClosed()) << caller.text();

  const std::string store = scratch_.Read(board_ + "/MSGBASE/AREA1.MBOX");
  EXPECT_TRUE(Has(store, "From: Ann Lee\nTo: Sam Sysop\nSubject: Need a hand\n")) << store;
  EXPECT_TRUE(Has(store, "X-Area: 1 (Sysop mail)\nX-Message-Number: 1\nX-Private: yes\n"))
      << store;
  EXPECT_TRUE(Has(store, "\n\nHello Sam,\nplease call me back.\n\n")) << store;
  const std::string activity = ActivityLog();
  EXPECT_TRUE(Has(activity, " 1 0 Unanswered page, reason 'Need a hand' [127.0.0.1]\n")) << activity;
  EXPECT_TRUE(Has(activity, " 1 0 Message left for sysop (area 1) [127.0.0.1]\n")) << activity;
}

}  // namespace
