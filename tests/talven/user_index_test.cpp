// The user-index search: both fields, case, the 35-character cut, the first of two matches, short
// and block-crossing records, and the sysop notice for a missing index.
#include <gtest/gtest.h>

#include "modules/talven/user_index.h"
#include "talven_board.h"

namespace {

using talventest::Board;
using talventest::Checksum;
using talventest::U32;

TEST(LookUpUser, FindsANameOrAliasInAnyCaseByItsFirst35Characters) {
  Board board;
  const std::string first35 = "Alexandria Montgomery-Fairweather X";
  const std::string long40 = first35 + "YZ123";
  board.WriteIndex({{"Sam Sysop", ""}, {"Ann Lee", "Annie"}, {long40, ""}, {"Ann Lee", ""}});
  const struct {
    std::string name;
    int record;
  } cases[] = {
      {"Ann Lee", 1}, {"ann lee", 1}, {"ANN LEE", 1}, {"aNN lEE", 1},  // the first of two
      {"Annie", 1}, {"ANNIE", 1}, {"Sam Sysop", 0},
      {first35, 2},  // the first 35 of long40 ...
      {first35 + " and more", 2},  // ... and of any longer name
      {first35.substr(0, 34), -1},
      {"Ann  Lee", -1}, {"Nobody", -1}, {"", -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(talven::LookUpUser(c.name), c.record) << c.name;
  }
  EXPECT_EQ(board.host.AllText(), "");  // no notice while the index is there
}

TEST(LookUpUser, ReadsAcrossBlocksAndIgnoresAShortLastRecord) {
  Board board;
  std::string index;
  for (int i = 0; i < 20000 + 16384; ++i) index += U32(0x11111111u) + U32(0x22222222u);
  // 16384 records fill one read; the match lies just past it, then near the end.
  index.replace(16384 * 8 + 4, 4, U32(Checksum("Block Edge")));
  index.replace((20000 + 16383) * 8, 4, U32(Checksum("Last One")));
  index += U32(Checksum("Cut Short")).substr(0, 4) + "\x01\x02\x03";
  board.host.WriteBoardFile("USERSIDX.BBS", index);
  EXPECT_EQ(talven::LookUpUser("Block Edge"), 16384);
  EXPECT_EQ(talven::LookUpUser("last one"), 20000 + 16383);
  EXPECT_EQ(talven::LookUpUser("Cut Short"), -1);
}

TEST(LookUpUser, AMissingIndexTellsOnlyTheSysopAndAnEmptyOneNobody) {
  Board board;
  board.host.WriteBoardFile("USERSIDX.BBS", "");
  bool unreadable = true;
  EXPECT_EQ(talven::LookUpUser("Ann Lee", &unreadable), -1);
  EXPECT_FALSE(unreadable);
  EXPECT_EQ(board.host.AllText(), "");

  ASSERT_TRUE(board.host.Files().Remove("C:\\BBS\\USERSIDX.BBS"));
  EXPECT_EQ(talven::LookUpUser("Ann Lee", &unreadable), -1);
  EXPECT_TRUE(unreadable);
  EXPECT_EQ(board.host.RemoteTextWritten(), "");
  EXPECT_EQ(board.host.AllText(), "\x01SYSOP: Can't open 'C:\\BBS\\USERSIDX.BBS' (userbase index)\n");
  EXPECT_TRUE(board.host.RemoteOutput());  // switched back on
}

}  // namespace
