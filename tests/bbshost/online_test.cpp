// Callers who see each other, end to end: bbshost --listen on the sample board with the sysop's
// console in a real terminal (tmux), three callers through the tests' telnet client. The
// sample board's main menu has W (who is on line), M (a message to a node) and T (messages off
// and on); its logon list loads both chats, so the sysop's Alt-C at a node starts one.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>

#include "board_fixture.h"
#include "console_listener.h"
#include "test_caller.h"
#include "tests/support/tmux/tmux.h"
#include "text_match.h"

namespace {

using namespace std::string_literals;

struct User {
  const char* name;
  const char* password;
};
constexpr User kAnn{"Ann Lee", "ann-secret"};
constexpr User kBob{"Bob Grey", "bob-secret"};
constexpr User kSam{"Sam Sysop", "sam-secret"};

bool ListedAs(const std::string& list, int node, const std::string& rest);

class CallersOnLine : public ::testing::Test {
 protected:
  [[nodiscard]] virtual std::string ExtraSettings() const { return {}; }
  void SetUp() override {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    board_ = scratch_.root() + "/sample";
    ASSERT_EQ(std::system((std::string(MKBOARD_BIN) + " " SAMPLE_HOST_DIR " " + board_).c_str()), 0);
    // Bob Grey is on the new-user level: NEWUSER would hold him in the registration.
    scratch_.Write(board_ + "/MODULES/NEWUSER.INI", "NewLevel=5\nRegLevel=20\nNormLevel=45\n");
    // Every caller comes from 127.0.0.1.
    scratch_.Write(board_ + "/BOARD.INI", scratch_.Read(board_ + "/BOARD.INI") +
                                              "[Board]\nNodesPerAddress=0\n" + ExtraSettings());
    std::string screen;
    port_ = StartConsoleListener(tmux_, board_, &screen);
    ASSERT_NE(port_, 0) << screen;
  }
  void TearDown() override {
    if (port_ != 0) StopConsoleListener(tmux_);
  }

  // Logs `user` in (one node each, in the order of the calls) and waits for the main menu.
  bool LogIn(TestCaller& caller, const User& user) {
    return caller.LogIn(port_, user.name, user.password);
  }
  // The console shows `user` on its node list (the node has told the listener who is on line).
  bool Listed(const User& user) { return tmux_.WaitFor("t:0", user.name); }

  // The caller sends `text` to `node` ("A": all) from the main menu; true once the outcome
  // `expected` is shown and the menu is back.
  static bool SendMessage(TestCaller& caller, const std::string& node, const std::string& text,
                          const std::string& expected) {
    caller.Mark();
    caller.Send("m");
    if (!caller.WaitFor("which node")) return false;
    caller.Send(node + "\r");
    if (!caller.WaitFor("characters):")) return false;
    caller.Send(text + "\r");
    return caller.WaitFor(expected) && caller.WaitFor("Your choice: ");
  }
  // The caller's who list, from the main menu.
  static std::string Who(TestCaller& caller) {
    const std::size_t from = caller.text().size();
    caller.Mark();
    caller.Send("w");
    if (!caller.WaitFor("Since  Doing") || !caller.WaitFor("Your choice: ")) return "";
    return caller.text().substr(from);
  }
  // What each node is doing reaches the listener on that node's own line, so a list asked for on
  // another line may come before it: the list is asked for again until `node` shows `rest`, or
  // ten seconds have passed. The last list.
  static std::string ListUntil(TestCaller& caller, int node, const std::string& rest) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string list = Who(caller);
    while (!ListedAs(list, node, rest) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      list = Who(caller);
    }
    return list;
  }
  // The sysop views `node` at the console and presses Alt-C: the split-screen chat.
  void SysopChats(int node, TestCaller& caller) {
    caller.Mark();
    tmux_.Type("t:0", std::to_string(node));
    tmux_.Press("t:0", "M-c");
    ASSERT_TRUE(caller.WaitFor("this is Sam Sysop.")) << caller.text();
  }
  // The sysop ends the chat (Esc) and goes back to the list; the caller is at the menu again.
  void SysopEndsChat(TestCaller& caller) {
    caller.Mark();
    tmux_.Press("t:0", "Escape");
    ASSERT_TRUE(caller.WaitFor("return to normality")) << caller.text();
    caller.Send("\r");
    tmux_.Run("send-keys -t t:0 C-]");
    ASSERT_TRUE(caller.WaitFor("Your choice: ")) << caller.text();
  }

  FixtureBoard scratch_;
  std::string board_;
  testsupport::Tmux tmux_{"bbshost-online"};
  int port_ = 0;
};

// Whether a who list holds `node` with a caller line matching `rest` (a regular expression).
// Colours are left out of the comparison.
bool ListedAs(const std::string& list, int node, const std::string& rest) {
  const std::string plain = std::regex_replace(list, std::regex("\x1b\\[[0-9;]*m"), "");
  return std::regex_search(plain, std::regex("\n *" + std::to_string(node) + "  " + rest));
}

TEST_F(CallersOnLine, TheListShowsWhoPagesWhoChatsAndWhoSitsAtTheMenu) {
  TestCaller ann, bob, sam;
  ASSERT_TRUE(LogIn(ann, kAnn)) << ann.text();
  ASSERT_TRUE(LogIn(bob, kBob)) << bob.text();
  ASSERT_TRUE(LogIn(sam, kSam)) << sam.text();
  ASSERT_TRUE(Listed(kSam));
  bob.Send("p");
  ASSERT_TRUE(bob.WaitFor("Page reason: ")) << bob.text();
  bob.Send("a question\r");
  ASSERT_TRUE(bob.WaitFor("wish to page?")) << bob.text();
  bob.Send("y");
  ASSERT_TRUE(bob.WaitFor("Paging")) << bob.text();
  SysopChats(3, sam);

  const std::string list = ListUntil(ann, 3, "Sam Sysop +\\d\\d:\\d\\d  chatting with the sysop");
  EXPECT_TRUE(ListedAs(list, 1, "Ann Lee +\\d\\d:\\d\\d  menu")) << list;
  EXPECT_TRUE(ListedAs(list, 2, "Bob Grey +\\d\\d:\\d\\d  PAGER")) << list;
  EXPECT_TRUE(ListedAs(list, 3, "Sam Sysop +\\d\\d:\\d\\d  chatting with the sysop")) << list;
  EXPECT_TRUE(ListedAs(list, 4, "\\(waiting for a caller\\)")) << list;
  // The list stays on the screen: the prompt follows it, not the menu (whose entry W would say
  // "Who is on line" again); Enter shows the menu.
  EXPECT_EQ(Count(list, "Who is on line"), 1u) << list;
  ann.Mark();
  ann.Send("\r");
  EXPECT_TRUE(ann.WaitFor("Who is on line") && ann.WaitFor("Your choice: ")) << ann.text();
  SysopEndsChat(sam);
  // Back at the menu, the chat is over for the list too.
  EXPECT_TRUE(ListedAs(ListUntil(ann, 3, "Sam Sysop +\\d\\d:\\d\\d  menu"), 3,
                       "Sam Sysop +\\d\\d:\\d\\d  menu"))
      << ann.text();
}

// A message to a caller in a chat waits for the chat to end, then shows once, with its sender.
TEST_F(CallersOnLine, AMessageToANodeInAChatArrivesWhenTheChatEndsAndOnlyOnce) {
  TestCaller ann, sam;
  ASSERT_TRUE(LogIn(ann, kAnn)) << ann.text();
  ASSERT_TRUE(LogIn(sam, kSam)) << sam.text();
  ASSERT_TRUE(Listed(kSam));
  SysopChats(2, sam);
  sam.Mark();
  ASSERT_TRUE(SendMessage(ann, "2", "lunch at noon?", "Message sent to Sam Sysop at node 2."))
      << ann.text();
  // The chat goes on; what the sysop types reaches the caller and the message does not.
  tmux_.Type("t:0", "still here");
  ASSERT_TRUE(sam.WaitFor("still here")) << sam.text();
  std::this_thread::sleep_for(std::chrono::seconds(1));  // the node looks at its link twice a second
  (void)sam.WaitFor("\x01(reads what came)", 200);
  EXPECT_FALSE(Has(sam.text(), "lunch at noon?")) << sam.text();
  SysopEndsChat(sam);
  ASSERT_TRUE(sam.WaitFor("lunch at noon?")) << sam.text();
  EXPECT_TRUE(Has(sam.text(), "Message from Ann Lee at node 1:")) << sam.text();
  // Shown once: another look at the menu brings it back no more.
  (void)Who(sam);
  EXPECT_EQ(Count(sam.text(), "lunch at noon?"), 1u) << sam.text();
}

// A message to all reaches every other caller, and the sysop's from the console reaches
// everyone, even a caller who turned messages off.
TEST_F(CallersOnLine, MessagesToAllAndTheSysopsBroadcastFromTheConsole) {
  TestCaller ann, bob, sam;
  ASSERT_TRUE(LogIn(ann, kAnn)) << ann.text();
  ASSERT_TRUE(LogIn(bob, kBob)) << bob.text();
  ASSERT_TRUE(LogIn(sam, kSam)) << sam.text();
  ASSERT_TRUE(Listed(kSam));
  bob.Mark();
  sam.Mark();
  ASSERT_TRUE(SendMessage(ann, "a", "hello everyone", "Message sent to 2 callers.")) << ann.text();
  ASSERT_TRUE(bob.WaitFor("hello everyone")) << bob.text();
  ASSERT_TRUE(sam.WaitFor("hello everyone")) << sam.text();
  EXPECT_FALSE(Has(ann.text(), "Message from Ann Lee")) << ann.text();

  bob.Mark();
  bob.Send("t");
  ASSERT_TRUE(bob.WaitFor("Messages from other callers are off for this call.")) << bob.text();
  ann.Mark();
  bob.Mark();
  sam.Mark();
  tmux_.Type("t:0", "m");
  std::string screen;
  ASSERT_TRUE(tmux_.WaitFor("t:0", "Message to node", &screen)) << screen;
  tmux_.Press("t:0", "Enter");
  tmux_.Type("t:0", "the board closes at six");
  tmux_.Press("t:0", "Enter");
  ASSERT_TRUE(tmux_.WaitFor("t:0", "Message sent to 3 callers.", &screen)) << screen;
  for (TestCaller* caller : {&ann, &bob, &sam}) {
    ASSERT_TRUE(caller->WaitFor("the board closes at six")) << caller->text();
    EXPECT_TRUE(Has(caller->text(), "Message from the sysop:")) << caller->text();
  }
}

// Messages turned off are refused (the sender is told), and taken again once turned on.
TEST_F(CallersOnLine, ACallerWhoTurnsMessagesOffGetsNoneUntilOnAgain) {
  TestCaller ann, bob;
  ASSERT_TRUE(LogIn(ann, kAnn)) << ann.text();
  ASSERT_TRUE(LogIn(bob, kBob)) << bob.text();
  ASSERT_TRUE(Listed(kBob));
  bob.Send("t");
  ASSERT_TRUE(bob.WaitFor("are off for this call.")) << bob.text();
  // Bob's node tells the listener on its own line; a round trip on that line makes sure the
  // listener has it before Ann's message, which comes in on another line.
  ASSERT_FALSE(Who(bob).empty()) << bob.text();
  ASSERT_TRUE(SendMessage(ann, "2", "are you there", "Bob Grey has messages turned off."))
      << ann.text();
  bob.Mark();
  bob.Send("t");
  ASSERT_TRUE(bob.WaitFor("Messages from other callers are on again.")) << bob.text();
  ASSERT_FALSE(Who(bob).empty()) << bob.text();
  ASSERT_TRUE(SendMessage(ann, "2", "now you are", "Message sent to Bob Grey at node 2."))
      << ann.text();
  ASSERT_TRUE(bob.WaitFor("now you are")) << bob.text();
  EXPECT_FALSE(Has(bob.text(), "are you there")) << bob.text();
}

// At most three messages a minute: the fourth is refused and never arrives.
TEST_F(CallersOnLine, TheFourthMessageWithinAMinuteIsRefused) {
  TestCaller ann, bob;
  ASSERT_TRUE(LogIn(ann, kAnn)) << ann.text();
  ASSERT_TRUE(LogIn(bob, kBob)) << bob.text();
  ASSERT_TRUE(Listed(kBob));
  for (const char* text : {"one", "two", "three"}) {
    ASSERT_TRUE(SendMessage(ann, "2", "number "s + text, "Message sent to Bob Grey at node 2."))
        << ann.text();
  }
  ASSERT_TRUE(SendMessage(ann, "a", "number four",
                          "You have sent 3 messages in the last minute; please wait a little."))
      << ann.text();
  ASSERT_TRUE(bob.WaitFor("number three")) << bob.text();
  (void)Who(bob);  // a round trip through the listener: anything sent before it has come
  EXPECT_FALSE(Has(bob.text(), "number four")) << bob.text();
  EXPECT_EQ(Count(bob.text(), "Message from Ann Lee at node 1:"), 3u) << bob.text();
}

// A caller who hangs up inside a module, before a message reached him: the sender is told it
// was not shown, and the next call on that node gets nothing of it.
TEST_F(CallersOnLine, AMessageToACallerWhoHangsUpFirstIsReportedAndLeftBehindWithTheCall) {
  TestCaller ann;
  ASSERT_TRUE(LogIn(ann, kAnn)) << ann.text();
  {
    TestCaller bob;
    ASSERT_TRUE(LogIn(bob, kBob)) << bob.text();
    ASSERT_TRUE(Listed(kBob));
    bob.Send("p");
    ASSERT_TRUE(bob.WaitFor("Page reason: ")) << bob.text();
    ASSERT_TRUE(SendMessage(ann, "2", "see you later", "Message sent to Bob Grey at node 2."))
        << ann.text();
    EXPECT_FALSE(Has(bob.text(), "see you later")) << bob.text();
    ann.Mark();
    bob.Close();
  }
  ASSERT_TRUE(ann.WaitFor("Your message to Bob Grey at node 2 was not shown: the call ended first."))
      << ann.text() << tmux_.Screen("t:0");
  std::string screen;
  ASSERT_TRUE(tmux_.WaitFor("t:0", "   2  (waiting for a caller)", &screen)) << screen;
  TestCaller again;
  ASSERT_TRUE(LogIn(again, kBob)) << again.text();
  (void)Who(again);
  EXPECT_FALSE(Has(again.text(), "see you later")) << again.text();
}

class SysopHidden : public CallersOnLine {
 protected:
  [[nodiscard]] std::string ExtraSettings() const override { return "WhoHidesSysop=1\n"; }
};

// With WhoHidesSysop=1 the sysop's own call is not listed and takes no callers' messages.
TEST_F(SysopHidden, TheSysopsCallIsNotListedAndTakesNoMessages) {
  TestCaller sam, ann;
  ASSERT_TRUE(LogIn(sam, kSam)) << sam.text();
  ASSERT_TRUE(LogIn(ann, kAnn)) << ann.text();
  ASSERT_TRUE(Listed(kAnn));
  const std::string list = Who(ann);
  EXPECT_FALSE(Has(list, "Sam Sysop")) << list;
  EXPECT_FALSE(ListedAs(list, 1, "")) << list;
  EXPECT_TRUE(ListedAs(list, 2, "Ann Lee")) << list;
  ASSERT_TRUE(SendMessage(ann, "1", "psst", "Node 1 has no caller.")) << ann.text();
}

}  // namespace
