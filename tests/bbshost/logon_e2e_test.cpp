// The board's logon list and the questionnaire, run by the built bbshost: the logon commands on
// the fixture board, and a new caller of the sample board on two days, who registers on the
// second and ends on the normal level with the welcome message and the answers stored.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "board_fixture.h"
#include "text_match.h"

namespace {

constexpr std::size_t kUser = 1024;

TEST(BbshostLogon, LogonListRunsBeforeTheCallersCommands) {
  FixtureBoard board;
  board.Write("BOARD.INI", board.Read("BOARD.INI") + "LogonCommands=LOGON.CMD\n");
  board.Write("LOGON.CMD", "; run at every call\r\n\r\n  HOSTPROBE USER  \r\n" +
                               std::string(300, 'x') + "\r\nNOSUCH 1\r\n");
  const RunResult run = board.Run("--user 'Ann Lee' 'HOSTPROBE USER'", "");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const auto logon = run.out.find("level 25, 45 min left, record 1");
  ASSERT_NE(logon, std::string::npos) << run.out;
  EXPECT_GT(run.out.find("level 30, 45 min left, record 1"), logon) << run.out;
  const std::string activity = board.Read("ACTIVITY.LOG");
  EXPECT_TRUE(Has(activity, "LOGON.CMD line 4 is longer than 255 characters: skipped")) << activity;
  EXPECT_FALSE(Has(activity, "\"xxx")) << activity;
  EXPECT_TRUE(Has(activity, "Module command \"NOSUCH 1\" failed")) << activity;
  EXPECT_LT(activity.find("NOSUCH 1"), activity.find("End of call")) << activity;

  // A list that isn't there is logged; the call goes on.
  board.Write("BOARD.INI", board.Read("BOARD.INI") + "LogonCommands=NOLIST.CMD\n");
  const RunResult missing = board.Run("--user 'Ann Lee' 'HOSTPROBE USER'", "");
  ASSERT_EQ(missing.exitCode, 0) << missing.err;
  EXPECT_TRUE(Has(missing.out, "level 35,")) << missing.out;
  const std::string activityAfter = board.Read("ACTIVITY.LOG");
  EXPECT_TRUE(Has(activityAfter, "NOLIST.CMD can't be read")) << activityAfter;
}

// The sample board, with this build's modules, run at a given local time by faketime.
class SampleBoard {
 public:
  SampleBoard() : sample_(scratch_.root() + "/sample") {
    const std::string build = std::string(MKBOARD_BIN) + " " SAMPLE_HOST_DIR " " + sample_;
    if (std::system(build.c_str()) != 0) std::abort();
    std::filesystem::create_symlink(NEWUSER_SO, scratch_.modules() + "/NEWUSER.so");
    scratch_.Write(sample_ + "/BOARD.INI",
                   scratch_.Read(sample_ + "/BOARD.INI") + "[Board]\nModuleDir=" +
                       scratch_.modules() + "\n");
  }

  // bbshost on the sample board at local time `when` ("2026-06-01 10:00:00") with `keys`.
  RunResult Call(const std::string& when, const std::string& user, const std::string& keys) {
    const std::string root = scratch_.root();
    scratch_.Write(root + "/keys", keys);
    // faketime preloads its library; a sanitizer build must be told that this is fine.
    const std::string command =
        "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\" faketime '" +
        when + "' " + BBSHOST_BIN + " --board " + sample_ + " --user '" + user + "' <" + root +
        "/keys >" + root + "/out 2>" + root + "/err";
    RunResult result;
    const int status = std::system(command.c_str());
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = scratch_.Read(root + "/out");
    result.err = scratch_.Read(root + "/err");
    return result;
  }

  [[nodiscard]] std::string Read(const std::string& name) const {
    return scratch_.Read(sample_ + "/" + name);
  }

 private:
  FixtureBoard scratch_;
  std::string sample_;
};

TEST(BbshostLogon, NewCallerRegistersOnTheSecondDayAndEndsOnTheNormalLevel) {
  if (std::string(NEWUSER_SO).empty()) GTEST_SKIP() << "NEWUSER.so is not built";
  if (std::system("command -v faketime >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "faketime is not installed";
  }
  SampleBoard board;
  // The sample's users are records 0 to 2: the new caller gets record 3.
  const std::size_t cy = 3 * kUser;

  // Day 1: the first call. NEWUSER, from the logon list, only reminds; Enter ends the reminder.
  RunResult run = board.Call("2026-06-01 10:00:00", "Cy Newman", "\r");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(Has(run.out, "Since you haven't yet registered")) << run.out;
  EXPECT_FALSE(Has(run.out, "Registration")) << run.out;
  std::string users = board.Read("USERS.BBS");
  ASSERT_EQ(users.size(), 4 * kUser);
  EXPECT_EQ(U16At(users, cy + 0x60), 10);
  EXPECT_EQ(users[cy + 0x371], 1);
  EXPECT_EQ(users[cy + 0x372], 6);

  // Day 2: NEWUSER makes the caller register. A year of birth out of range is asked again.
  run = board.Call("2026-06-02 10:00:00", "Cy Newman",
                   "Cy Newman\rLeeds, UK\r12\r1990\r2\ry\r");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(Has(run.out, "Registration")) << run.out;
  EXPECT_TRUE(Has(run.out, "Please give a number from 1900 to 2026.")) << run.out;
  EXPECT_TRUE(Has(run.out, "Thank you: your answers are kept.")) << run.out;
  EXPECT_FALSE(Has(run.out, "Since you haven't yet registered")) << run.out;

  users = board.Read("USERS.BBS");
  ASSERT_EQ(users.size(), 4 * kUser);
  EXPECT_EQ(U16At(users, cy + 0x60), 45);  // 10, then 20 by the questionnaire, then 45
  EXPECT_EQ(users[cy + 0x266], 2);         // area 2 in the mail-area list

  const std::string answers = board.Read("ANSWERS/U00003.TXT");
  EXPECT_EQ(answers.rfind("[REGISTER] 2026-06-02 10:00:", 0), 0u) << answers;
  EXPECT_TRUE(Has(answers, " Cy Newman, record 3\nRealName=Cy Newman\nLocation=Leeds, UK\n"
                           "BirthYear=1990\nHeard=Another board\nRules=yes\n\n"))
      << answers;

  const std::string welcome = board.Read("MSGBASE/AREA2.MBOX");
  EXPECT_TRUE(Has(welcome, "From: Sam Sysop\nTo: Cy Newman\n"
                           "Subject: Welcome to Corvane Sample Board!\n"))
      << welcome;
  EXPECT_TRUE(Has(welcome, "X-Private: yes\n")) << welcome;
  EXPECT_TRUE(Has(welcome, "\n\nHello Cy,\n\nwelcome aboard!")) << welcome;

  const std::string activity = board.Read("ACTIVITY.LOG");
  for (const char* line : {"2026-06-01 10:00:", "New user has not completed questionaire",
                           "2026-06-02 10:00:", "Forcing new user to complete registration",
                           "Questionnaire REGISTER completed, level 20",
                           "New user upgraded to level 45"}) {
    EXPECT_TRUE(Has(activity, line)) << line << "\n" << activity;
  }
}

}  // namespace
