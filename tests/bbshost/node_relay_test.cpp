// The listener's relay of messages between nodes, on its own: the lines in, the outboxes out.
#include <gtest/gtest.h>

#include <string>

#include "hosts/bbshost/nodes/node_relay.h"
#include "text_match.h"

namespace {

using bbshost::NodeRelay;

// Three nodes: Ann at 1, Bob at 2, node 3 free.
class Relay : public ::testing::Test {
 protected:
  void SetUp() override {
    relay_.Started(1, 1000);
    relay_.Started(2, 2000);
    relay_.Line(1, "N Ann Lee", now_);
    relay_.Line(2, "N Bob Grey", now_);
  }
  // What node `n` has been sent since the last look.
  std::string Take(std::size_t n) {
    std::string out = relay_.Outbox(n);
    relay_.Outbox(n).clear();
    return out;
  }
  NodeRelay relay_{3};
  NodeRelay::Clock::time_point now_ = NodeRelay::Clock::now();
};

TEST_F(Relay, OutcomesOfASend) {
  struct Case {
    const char* line;
    const char* outcome;
  };
  const Case cases[] = {
      {"S 2 hi", "R Message sent to Bob Grey at node 2.\n"},
      {"S 1 me", "R That is your own node.\n"},
      {"S 3 anyone", "R Node 3 has no caller.\n"},
      {"S 9 far", "R There is no such node.\n"},
      {"S 2x hi", "R There is no such node.\n"},
      {"S 2 \x01\x02  ", "R An empty message is not sent.\n"},
  };
  for (const Case& c : cases) {
    relay_.Line(1, c.line, now_);
    EXPECT_EQ(Take(1), c.outcome) << c.line;
  }
  // Only the one sent arrived, and colour codes were made blanks on the way.
  EXPECT_EQ(Count(Take(2), "T "), 1u);
  relay_.Line(1, "S 2 a\x04z", now_);
  EXPECT_TRUE(Has(Take(2), "Ann Lee at node 1\ta z\n"));
}

TEST_F(Relay, TheRateIsThreeAMinuteAndComesBackAfterIt) {
  for (int i = 0; i < 3; ++i) relay_.Line(1, "S 0 again", now_);
  relay_.Line(1, "S 2 once more", now_ + std::chrono::seconds(59));
  EXPECT_TRUE(Has(Take(1), "R You have sent 3 messages in the last minute; please wait a little.\n"));
  relay_.Line(1, "S 2 later", now_ + std::chrono::seconds(61));
  EXPECT_TRUE(Has(Take(1), "R Message sent to Bob Grey at node 2.\n"));
  EXPECT_EQ(Count(Take(2), "T "), 4u);
}

TEST_F(Relay, MessagesOffRefuseCallersButNotTheSysop) {
  relay_.Line(2, "Q 1", now_);
  relay_.Line(1, "S 2 hi", now_);
  EXPECT_EQ(Take(1), "R Bob Grey has messages turned off.\n");
  relay_.Line(1, "S 0 all", now_);
  EXPECT_EQ(Take(1), "R Nobody else on line takes messages now.\n");
  EXPECT_EQ(relay_.SysopMessage(0, "closing"), "Message sent to 2 callers.");
  EXPECT_TRUE(Has(Take(2), "the sysop\tclosing\n"));
}

TEST_F(Relay, AFullInboxRefusesUntilMessagesAreShown) {
  for (std::size_t i = 0; i < bbshost::kWaitingMax; ++i) (void)relay_.SysopMessage(2, "x");
  relay_.Line(1, "S 2 one more", now_);
  EXPECT_EQ(Take(1), "R Bob Grey has 10 messages waiting already; please try later.\n");
  relay_.Line(2, "D 1", now_);  // the first is shown
  relay_.Line(1, "S 2 one more", now_);
  EXPECT_EQ(Take(1), "R Message sent to Bob Grey at node 2.\n");
}

// A call that ends with messages unshown: the sender's own call is told, a later caller on the
// sender's node is not, and nothing waits for the next call on the node that ended.
TEST_F(Relay, UnshownMessagesAreReportedToTheirSendersCallOnly) {
  relay_.Line(1, "S 2 first", now_);
  relay_.Line(2, "D 1", now_);
  relay_.Line(1, "S 2 second", now_);
  Take(1);
  relay_.Line(2, "E", now_);
  EXPECT_EQ(Take(1), "T 0 \tYour message to Bob Grey at node 2 was not shown: the call ended first.\n");
  relay_.Line(1, "S 2 too late", now_);
  EXPECT_EQ(Take(1), "R Node 2 has no caller.\n");
  relay_.Ended(2);
  relay_.Started(2, 3000);
  relay_.Line(2, "N Cy New", now_);
  EXPECT_EQ(Take(2), "");

  relay_.Line(2, "S 1 hello", now_);
  relay_.Ended(2);  // Cy leaves, Dee takes node 2; then Ann leaves without seeing it
  relay_.Started(2, 4000);
  relay_.Line(2, "N Dee", now_);
  Take(2);
  relay_.Ended(1);
  EXPECT_EQ(Take(2), "");
}

TEST_F(Relay, TheListShowsEachNodeAndLeavesTheHiddenSysopOut) {
  relay_.Line(2, "M PAGER", now_);
  relay_.Started(3, 3000);
  relay_.Line(1, "W", now_);
  EXPECT_EQ(Take(1), "L 1 c 1000 Ann Lee\t\nL 2 c 2000 Bob Grey\tPAGER\nL 3 l 3000 \t\nL .\n");
  relay_.Line(2, "H", now_);
  relay_.Line(1, "W", now_);
  EXPECT_EQ(Take(1), "L 1 c 1000 Ann Lee\t\nL 3 l 3000 \t\nL .\n");
  relay_.Line(1, "S 2 psst", now_);
  EXPECT_EQ(Take(1), "R Node 2 has no caller.\n");
}

}  // namespace
