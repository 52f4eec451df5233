// bbshost run as a sysop runs it: on a fixture board, with keys piped in or typed into a real
// terminal under tmux, comparing what the screen shows and the files left behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

#include "board_fixture.h"
#include "tests/support/tmux/tmux.h"
#include "text_match.h"

namespace {

constexpr std::size_t kUser = 1024;

std::tm Today() {
  const std::time_t now = std::time(nullptr);
  std::tm today{};
  localtime_r(&now, &today);
  return today;
}

// ---- with keys from standard input -------------------------------------------------------------

TEST(Bbshost, NewUserCallKeepsUserFileIndexAndCallerLogInStep) {
  FixtureBoard board;
  const RunResult run = board.Run("--user 'Cy Newman' 'HOSTPROBE USER'", "");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(Has(run.out, "level 17, 45 min left, record 2, first name Cy")) << run.out;

  const std::string users = board.Read("USERS.BBS");
  ASSERT_EQ(users.size(), 3 * kUser);
  const std::string cy = users.substr(2 * kUser, kUser);
  const std::tm today = Today();
  EXPECT_EQ(std::string(cy.c_str() + 4), "Cy Newman");
  EXPECT_EQ(U16At(cy, 0x60), 17);  // new-user level 12, raised by the module and kept
  EXPECT_EQ(U32At(cy, 0x260), 0x2000u);
  EXPECT_EQ(U16At(cy, 0x232), 10);
  EXPECT_EQ(static_cast<unsigned char>(cy[0x371]), today.tm_mday);
  EXPECT_EQ(static_cast<unsigned char>(cy[0x372]), today.tm_mon + 1);
  EXPECT_EQ(U32At(cy, 0x64), 4u);   // access flags
  EXPECT_EQ(U32At(cy, 0x380), 1u);  // calls

  const std::string index = board.Read("USERSIDX.BBS");
  ASSERT_EQ(index.size(), 24u);
  EXPECT_EQ(U32At(index, 16), 0x88E2829Cu);  // "CY NEWMAN"
  EXPECT_EQ(U32At(index, 20), 0x88E2829Cu);

  const std::string log = board.Read("BINLOG.CV");
  ASSERT_EQ(log.size(), 200u);
  EXPECT_EQ(static_cast<unsigned char>(log[0]), today.tm_mday);
  EXPECT_EQ(static_cast<unsigned char>(log[1]), today.tm_mon + 1);
  EXPECT_EQ(static_cast<unsigned char>(log[2]), today.tm_year % 100);
  EXPECT_EQ(std::string(log.c_str() + 9), "Cy Newman");
  EXPECT_EQ(U32At(log, 97), 0u);  // local
  EXPECT_EQ(U16At(log, 101), 2);  // node of the board

  const std::string activity = board.Read("ACTIVITY.LOG");
  EXPECT_TRUE(Has(activity, " 2 0 New user Cy Newman, record 2\n")) << activity;
  EXPECT_TRUE(Has(activity, " 2 0 End of call, ")) << activity;
}

TEST(Bbshost, KnownUserIsFoundWithoutRegardToCaseAndEachCallIsLogged) {
  FixtureBoard board;
  for (int call = 0; call < 2; ++call) {
    const RunResult run = board.Run("--user 'ANN LEE' 'HOSTPROBE USER'", "");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(Has(run.out, "record 1, first name Ann")) << run.out;
  }
  const std::string users = board.Read("USERS.BBS");
  ASSERT_EQ(users.size(), 2 * kUser);
  EXPECT_EQ(U16At(users, kUser + 0x60), 30);       // 20 raised twice
  EXPECT_EQ(U32At(users, kUser + 0x380), 5u);      // 3 calls before, 2 now
  EXPECT_EQ(board.Read("USERSIDX.BBS").size(), 16u);
  const std::string log = board.Read("BINLOG.CV");
  ASSERT_EQ(log.size(), 400u);
  EXPECT_EQ(std::string(log.c_str() + 200 + 9), "Ann Lee");  // the name as the user file has it
}

TEST(Bbshost, UserNameFromTheCommandLineIsStoredInCodePage437) {
  FixtureBoard board;
  // The shell hands the name over in UTF-8; the user file, its index and the caller log hold
  // code page 437, as a name typed at a module does.
  RunResult run = board.Run("--user 'Jos\u00e9 Ruiz' 'HOSTPROBE USER'", "");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(Has(run.out, "first name Jos\u00e9\n")) << run.out;
  const std::string users = board.Read("USERS.BBS");
  ASSERT_EQ(users.size(), 3 * kUser);
  EXPECT_EQ(std::string(users.c_str() + 2 * kUser + 4), "Jos\x82 Ruiz");
  EXPECT_EQ(U32At(board.Read("USERSIDX.BBS"), 16), 0x8305BCA0u);  // "JOS\x82 RUIZ"
  EXPECT_EQ(std::string(board.Read("BINLOG.CV").c_str() + 9), "Jos\x82 Ruiz");
  EXPECT_TRUE(Has(board.Read("ACTIVITY.LOG"), "New user Jos\u00e9 Ruiz, record 2\n"));

  // The second call finds the same record.
  run = board.Run("--user 'JOS\u00e9 RUIZ' 'HOSTPROBE USER'", "");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(Has(run.out, "record 2,")) << run.out;
  EXPECT_EQ(board.Read("USERS.BBS").size(), 3 * kUser);

  // Names the user file can't hold are refused, nothing is written.
  for (const char* name : {"'Star \u2605 Gazer'", "\"$(printf 'Bad\\033[2JName')\"",
                           "\"$(printf 'Bad\\377Name')\""}) {
    run = board.Run(std::string("--user ") + name, "");
    EXPECT_EQ(run.exitCode, 1) << name;
    EXPECT_TRUE(Has(run.err, "bbshost: the user name ")) << name << ": " << run.err;
  }
  EXPECT_EQ(board.Read("USERS.BBS").size(), 3 * kUser);
}

TEST(Bbshost, ModuleDialogueIsPlainTextIntoAPipeAndEditsInput) {
  FixtureBoard board;
  board.Write(board.modules() + "/HOSTPROBE.INI", "Greeting=Hi there\r\n");
  // Name mode capitalises words and drops a leading blank; number mode drops non-digits;
  // backspace (DEL) edits; AskYesNo takes n. Output that is no terminal gets no escape
  // sequence at all: a cursor move starts a new line, colours are left out.
  const RunResult run = board.Run("--user 'Ann Lee' HOSTPROBE", " ann leex\x7f\r1a2\x7f" "3\rn");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(Has(run.out, "Got [Ann Lee] [13] no, greeting Hi there")) << run.out;
  EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << run.out;
  EXPECT_EQ(run.out.rfind("Green Red White\nYellow on blue\n\u2554\u2550\u2557 at 30,4\nName: ", 0),
            0u)
      << run.out;
  EXPECT_TRUE(Has(run.out, "Again [Y/n]? No")) << run.out;
  EXPECT_TRUE(Has(run.out, "x\b \b")) << run.out;  // the backspace echo
  EXPECT_TRUE(Has(board.Read(board.modules() + "/HOSTPROBE.INI"), "LastName=Ann Lee\r\n"));
  EXPECT_TRUE(Has(board.Read("ACTIVITY.LOG"), " 2 0 hostprobe: name=Ann Lee number=13 yes=0\n"));
}

TEST(Bbshost, Cp437ConsoleSendsAndReadsRawCodePage437) {
  FixtureBoard board;
  // é is 0x82 in code page 437: typed as that byte, echoed and shown as raw bytes, never UTF-8.
  RunResult run = board.Run("--cp437 --user 'Ann Lee' HOSTPROBE", "Jos\x82\r1\rn");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(Has(run.out, "\xC9\xCD\xBB at 30,4\n")) << run.out;
  EXPECT_TRUE(Has(run.out, "Got [Jos\x82] [1] no")) << run.out;
  EXPECT_FALSE(Has(run.out, "\u2554")) << run.out;
  EXPECT_TRUE(Has(board.Read(board.modules() + "/HOSTPROBE.INI"), "LastName=Jos\x82\r\n"));
  // Without it the console speaks UTF-8: the lone 0x82 is no character and is dropped.
  run = board.Run("--user 'Ann Lee' HOSTPROBE", "Jos\x82\r1\rn");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(Has(run.out, "\u2554\u2550\u2557 at 30,4\n")) << run.out;
  EXPECT_TRUE(Has(run.out, "Got [Jos] [1] no")) << run.out;
}

TEST(Bbshost, PostsMessagesFromMsgtmpIntoTheAreaStores) {
  FixtureBoard board;
  const RunResult run = board.Run("--user 'Ann Lee' 'HOSTPROBE POST'", "");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(Has(run.out, "posted 1 1 -1")) << run.out;
  const std::string local = board.Read("MSGBASE/AREA1.MBOX");
  EXPECT_TRUE(Has(local, "From: Ann Lee\nTo: Sam Sysop\nSubject: Probe\n")) << local;
  EXPECT_TRUE(Has(local, "X-Area: 1 (Sysop mail)\nX-Message-Number: 1\nX-Private: yes\n")) << local;
  EXPECT_TRUE(Has(local, "\n\nHello sysop,\n>From the probe.\n\u00fcber caf\u00e9\n\n")) << local;
  EXPECT_FALSE(Has(local, "ignored"));
  const std::string net = board.Read("MSGBASE/AREA3.MBOX");
  EXPECT_TRUE(Has(net, "To: Far Away\n")) << net;
  EXPECT_TRUE(Has(net, "X-Netmail-To: 2:250/17.0\nX-Netmail-Flags: crash kill\n")) << net;
  EXPECT_TRUE(board.Exists("NODE2/MSGTMP"));  // left in place
  const std::string activity = board.Read("ACTIVITY.LOG");
  EXPECT_TRUE(Has(activity, "Message 1 posted in area 1 to Sam Sysop")) << activity;
  EXPECT_TRUE(Has(activity, "Message not posted: no message area 99")) << activity;
}

TEST(Bbshost, WaitKeyFromAnswersInTheSetsFormAndInputEndGivesEsc) {
  FixtureBoard board;
  // x and Z are not in the set; a answers as A, Q as q; then the input ends.
  const RunResult run = board.Run("--user 'Ann Lee' 'HOSTPROBE KEYS'", "xaZQ");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(Has(run.out, "keys 41 71 1B remote 0\n")) << run.out;
  // The upload at the console finds the input ended: nothing received.
  EXPECT_TRUE(Has(run.out, "upload -1, 45 min left\n")) << run.out;
  EXPECT_TRUE(Has(board.Read("ACTIVITY.LOG"), "Upload not received: the input ended"));
  EXPECT_FALSE(board.Exists("NODE2/Y"));
}

TEST(Bbshost, MorePromptFollowsTheScreenLengthAndStopsOnN) {
  FixtureBoard board;
  // A new user has the board's screen length 10: a prompt after every 9 lines.
  const RunResult run = board.Run("--user 'Cy Newman' 'HOSTPROBE PAGE'", "\rn");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(Has(run.out, "line 18\n")) << run.out;
  EXPECT_FALSE(Has(run.out, "line 19"));
  EXPECT_TRUE(Has(board.Read("ACTIVITY.LOG"), "hostprobe: 18 lines shown"));
}

TEST(Bbshost, PromptRunsCommandsAndHotKeysReachTheHandlersOfResidentModules) {
  FixtureBoard board;
  // No COMMAND: the prompt reads module commands from standard input.
  const RunResult run = board.Run(
      "--user 'Ann Lee'",
      "HOSTPROBE STAY\r\x1b" "c\x1b" "1\x1b" "9HOSTPROBE PAUSE\rx\rNOSUCH\r\r");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(Has(run.out, "handler installed")) << run.out;
  EXPECT_TRUE(Has(run.out, "[hot key 2E00]")) << run.out;
  EXPECT_TRUE(Has(run.out, "[hot key 7800]")) << run.out;
  EXPECT_FALSE(Has(run.out, "[hot key 8000]"));  // not taken, and not typed either
  EXPECT_TRUE(Has(run.out, "beforeafter")) << run.out;
  EXPECT_TRUE(Has(run.out, "no module 'NOSUCH'")) << run.out;
  const std::string activity = board.Read("ACTIVITY.LOG");
  EXPECT_TRUE(Has(activity, "hostprobe: hot key 2E00")) << activity;
  EXPECT_TRUE(Has(activity, "Module command \"NOSUCH\" failed")) << activity;
}

TEST(Bbshost, InitRunsTheCommandsOfItsCommandFile) {
  FixtureBoard board;
  if (!board.haveInit()) GTEST_SKIP() << "INIT.so is not built";
  board.Write(board.modules() + "/INIT.INI", "; the test's commands\r\nHOSTPROBE USER\r\nNOSUCH 1\r\n");
  const RunResult run = board.Run("--user 'Ann Lee' INIT", "");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(Has(run.out, "level 25, 45 min left, record 1")) << run.out;
  EXPECT_TRUE(Has(board.Read("ACTIVITY.LOG"), "Module command \"NOSUCH 1\" failed")) << run.out;
}

TEST(Bbshost, AnUnansweredPageLeavesAMessageInTheSysopsArea) {
  FixtureBoard board;
  if (!board.havePager()) GTEST_SKIP() << "PAGER.so is not built";
  board.Write("PAGE.MUS", "; three notes\r\nC5 3000\r\nE5 3000\r\nG5 3000\r\n");
  // The caller's reason and yes; the sysop's A ends the tune; yes to the message, no to a new
  // subject; two lines in the editor and /S.
  const RunResult run = board.Run("--user 'Ann Lee' PAGER",
                                  "Need a hand\ryaynHello Sam,\rplease call me back.\r/s\r");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(Has(run.out, "The sysop is unavailable right now.")) << run.out;
  EXPECT_TRUE(Has(run.out, "Subject: Need a hand")) << run.out;
  EXPECT_TRUE(Has(run.out, "Message saved.")) << run.out;
  EXPECT_TRUE(Has(run.out, "\a")) << "the tune rang the console's bell";

  const std::string store = board.Read("MSGBASE/AREA1.MBOX");
  EXPECT_TRUE(Has(store, "From: Ann Lee\nTo: Sam Sysop\nSubject: Need a hand\n")) << store;
  EXPECT_TRUE(Has(store, "X-Area: 1 (Sysop mail)\nX-Message-Number: 1\nX-Private: yes\n"))
      << store;
  EXPECT_TRUE(Has(store, "\n\nHello Sam,\nplease call me back.\n\n")) << store;
  // The hand-over files lie in the node's work directory, where the call ran.
  EXPECT_EQ(board.Read("NODE2/MSGINF"),
            "Ann Lee\r\nSam Sysop\r\nNeed a hand\r\n0\r\nSysop mail\r\nYES\r\n");
  EXPECT_EQ(board.Read("NODE2/MSGTMP"), "Hello Sam,\r\nplease call me back.\r\n");
  const std::string activity = board.Read("ACTIVITY.LOG");
  EXPECT_TRUE(Has(activity, " 2 0 Unanswered page, reason 'Need a hand'\n")) << activity;
  EXPECT_TRUE(Has(activity, " 2 0 Message left for sysop (area 1)\n")) << activity;
  EXPECT_FALSE(Has(activity, "not available")) << activity;
}

TEST(Bbshost, APageAnsweredAtTheConsoleRunsTheChatAndEndsQuietly) {
  struct Case {
    const char* how;
    const char* commands;
    const char* keys;
  };
  const Case cases[] = {
      // The chat module is resident; its hot key starts the chat inside the tune, A then ends it.
      {"Alt-C during the tune, then A", "PLOVERN PAGER", "Need a hand\ry\x1b" "chi\x1b\ra"},
      // C: the pager starts the chat through menu function 60.
      {"C", "PAGER", "Need a hand\rychi\x1b\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    FixtureBoard board;
    if (!board.havePager()) GTEST_SKIP() << "PAGER.so is not built";
    board.Write("PAGE.MUS", "C5 3000\r\nE5 3000\r\n");
    const RunResult run = board.Run(std::string("--user 'Ann Lee' ") + c.commands, c.keys);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(Has(run.out, "Hi Ann, this is Sam Sysop.")) << run.out;
    EXPECT_TRUE(Has(run.out, "End chat.")) << run.out;
    EXPECT_FALSE(Has(run.out, "unavailable")) << run.out;
    const std::string activity = board.Read("ACTIVITY.LOG");
    EXPECT_FALSE(Has(activity, "page")) << activity;
    EXPECT_FALSE(Has(activity, "failed")) << activity;
    EXPECT_FALSE(board.Exists("NODE2/MSGINF"));
  }
}

TEST(Bbshost, RefusesBadUsageAndBadBoards) {
  FixtureBoard board;
  RunResult run = board.Run("HOSTPROBE", "");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Has(run.err, "usage: bbshost --board DIR [--cp437] --user NAME")) << run.err;
  EXPECT_EQ(run.out, "");

  run = board.Run("--user 'Ann Lee' --colour", "");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Has(run.err, "bbshost: unknown option --colour")) << run.err;

  board.Write("BOARD.INI", "BbsName=x\nSysopNmae=y\n");
  run = board.Run("--user 'Ann Lee'", "");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Has(run.err, "/BOARD.INI line 2: unknown key SysopNmae")) << run.err;

  run = testsupport::RunProgram(BBSHOST_BIN, {"--board", board.root() + "/nothing", "--user", "x"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Has(run.err, "bbshost: can't access")) << run.err;
}

TEST(Bbshost, HelpAndVersionGoToStandardOutput) {
  FixtureBoard board;
  for (const char* option : {"--help", "--version"}) {
    const RunResult run = testsupport::RunProgram(BBSHOST_BIN, {option});
    EXPECT_EQ(run.exitCode, 0) << option;
    EXPECT_EQ(run.err, "") << option;
    EXPECT_TRUE(Has(run.out, "bbshost")) << option << ": " << run.out;
  }
  EXPECT_TRUE(Has(testsupport::RunProgram(BBSHOST_BIN, {"--help"}).out, "Exit codes:"));
}

TEST(Bbshost, CommandLineCommandThatStartsNoModuleEndsTheRunWithExitCode2) {
  FixtureBoard board;
  board.Write(board.modules() + "/BROKEN.so", "not a shared object\n");
  struct Case {
    const char* command;
    const char* error;
  };
  for (const Case& c : {Case{"NOSUCH", "no module 'NOSUCH' in "},
                        Case{"BROKEN X", "BROKEN.so can't be loaded: "}}) {
    const std::size_t callsBefore = board.Read("BINLOG.CV").size() / 200;
    // The failing command stops the run: the one after it does not run, no prompt is read.
    const RunResult run =
        board.Run(std::string("--user 'Ann Lee' 'HOSTPROBE USER' '") + c.command +
                      "' 'HOSTPROBE PAUSE'",
                  "HOSTPROBE PAUSE\r");
    EXPECT_EQ(run.exitCode, 2) << c.command;
    EXPECT_TRUE(Has(run.err, std::string("bbshost: module command \"") + c.command +
                                 "\" not run: "))
        << run.err;
    EXPECT_TRUE(Has(run.err, c.error)) << run.err;
    EXPECT_TRUE(Has(run.out, "min left, record 1,")) << run.out;  // the command before it ran
    EXPECT_FALSE(Has(run.out, "before")) << run.out;
    // The call still ended as a call does: the caller-log record is there.
    EXPECT_EQ(board.Read("BINLOG.CV").size() / 200, callsBefore + 1) << c.command;
  }
  // A module that ran keeps exit code 0 whatever it returned.
  EXPECT_EQ(board.Run("--user 'Ann Lee' 'HOSTPROBE STAY'", "").exitCode, 0);
}

TEST(Bbshost, UserFileIsPrivateWhateverTheUmaskOtherFilesFollowIt) {
  for (const char* mask : {"022", "0", "027", "077"}) {
    FixtureBoard board;
    // A fresh user file and caller log, made by the host in this umask (the fixture's go first).
    for (const char* name : {"USERS.BBS", "USERSIDX.BBS", "BINLOG.CV"}) {
      ASSERT_EQ(::unlink((board.board() + "/" + name).c_str()), 0) << name;
    }
    const RunResult run = testsupport::RunProgram(
        "/bin/sh", {"-c", std::string("umask ") + mask + "; " +
                              board.Command("--user 'Cy Newman' 'HOSTPROBE USER'")});
    ASSERT_EQ(run.exitCode, 0) << mask << ": " << run.err;
    const auto mode = [&](const char* name) {
      struct stat info {};
      EXPECT_EQ(::stat((board.board() + "/" + name).c_str(), &info), 0) << name;
      return info.st_mode & 0777;
    };
    const mode_t umask = static_cast<mode_t>(std::stoi(mask, nullptr, 8));
    // Passwords, and what callers did: the owner's alone.
    for (const char* name : {"USERS.BBS", "ACTIVITY.LOG"}) {
      EXPECT_EQ(mode(name), 0600u) << name << " under umask " << mask;
    }
    EXPECT_EQ(board.Read("USERS.BBS").size(), 1024u) << mask;
    for (const char* name : {"USERSIDX.BBS", "BINLOG.CV"}) {
      EXPECT_EQ(mode(name), 0666u & ~umask) << name << " under umask " << mask;
    }
  }
  // A user file left readable to others (an older board) is closed to them at the next call.
  FixtureBoard board;
  ASSERT_EQ(::chmod((board.board() + "/USERS.BBS").c_str(), 0644), 0);
  ASSERT_EQ(board.Run("--user 'Ann Lee' 'HOSTPROBE USER'", "").exitCode, 0);
  struct stat info {};
  ASSERT_EQ(::stat((board.board() + "/USERS.BBS").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// A FIFO as BOARD.INI, and as the caller log at the end of the call, is refused at once (under
// timeout(1): a regression would hang); the call's record is kept in the pending file.
TEST(Bbshost, FifosWhereBoardFilesBelongAreRefusedWithoutBlocking) {
  FixtureBoard board;
  const std::string ini = board.board() + "/BOARD.INI";
  const std::string saved = board.Read("BOARD.INI");
  ASSERT_EQ(::unlink(ini.c_str()), 0);
  ASSERT_EQ(::mkfifo(ini.c_str(), 0600), 0);
  RunResult run = testsupport::RunProgram(
      "/usr/bin/timeout", {"20", BBSHOST_BIN, "--board", board.board(), "--user", "Ann Lee"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Has(run.err, "bbshost: can't read " + ini)) << run.err;

  ASSERT_EQ(::unlink(ini.c_str()), 0);
  board.Write("BOARD.INI", saved);
  const std::string log = board.board() + "/BINLOG.CV";
  ::unlink(log.c_str());
  ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
  run = testsupport::RunProgram(
      "/usr/bin/timeout", {"20", BBSHOST_BIN, "--board", board.board(), "--user", "Ann Lee"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Has(run.err, "BINLOG.CV (not a regular file (a FIFO, device or socket)); the call's "
                           "record is kept in ")) << run.err;
  EXPECT_EQ(board.Read("BINLOG.PND").size(), 200u);
}

TEST(Bbshost, SampleBoardRunsInitForAnnLee) {
  // The sample board's host files, built the way the sample-board build builds them.
  FixtureBoard scratch;
  const std::string sample = scratch.root() + "/sample";
  ASSERT_EQ(testsupport::RunProgram(MKBOARD_BIN, {SAMPLE_HOST_DIR, sample}).exitCode, 0);
  const std::string users = scratch.Read(sample + "/USERS.BBS");
  ASSERT_EQ(users.size() % kUser, 0u);
  ASSERT_GE(users.size(), 2 * kUser);
  EXPECT_EQ(scratch.Read(sample + "/USERSIDX.BBS").size(), users.size() / kUser * 8);
  EXPECT_EQ(U32At(scratch.Read(sample + "/USERSIDX.BBS"), 8), 0x007406BDu);  // "ANN LEE"
  if (!scratch.haveInit()) GTEST_SKIP() << "INIT.so is not built";
  // Point the sample board at this build's modules through its links folder.
  std::FILE* ini = std::fopen((sample + "/BOARD.INI").c_str(), "a");
  ASSERT_NE(ini, nullptr);
  std::fprintf(ini, "[Board]\nModuleDir=%s\n", scratch.modules().c_str());
  std::fclose(ini);
  const RunResult ran =
      testsupport::RunProgram(BBSHOST_BIN, {"--board", sample, "--user", "Ann Lee", "INIT"});
  EXPECT_EQ(ran.exitCode, 0) << ran.out << ran.err;
  EXPECT_TRUE(scratch.Exists(sample + "/MODULES/INIT.so"));
  const std::string activity = scratch.Read(sample + "/ACTIVITY.LOG");
  EXPECT_TRUE(Has(activity, "Call from Ann Lee, record 1")) << activity;
  // INIT read MODULES\INIT.INI and handed each of its commands to menu function 60.
  EXPECT_TRUE(Has(activity, "Module command \"LOGVIEW BFWD\"") ||
              !Has(scratch.Read(sample + "/MODULES/INIT.INI"), "LOGVIEW BFWD"))
      << activity;
  EXPECT_EQ(scratch.Read(sample + "/BINLOG.CV").size(), 200u);
}

TEST(Bbshost, MkboardTreeBuildsTheWholeSampleBoardAndNamesASourcesMistake) {
  // The whole sample board as scripts/sample-board.sh builds it: the file tree, then the host's
  // files into the system directory that board.txt names.
  FixtureBoard scratch;
  const std::string sources = std::string(SAMPLE_HOST_DIR) + "/..";
  const std::string whole = scratch.root() + "/whole";
  RunResult run = testsupport::RunProgram(MKBOARD_BIN, {"--tree", sources, whole});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(scratch.Read(whole + "/C/BBS/FILECFG.COR").size(), 5u * 266u);
  EXPECT_TRUE(Has(scratch.Read(whole + "/board.env"), "export CORVANE=")) << run.out;
  EXPECT_TRUE(scratch.Exists(whole + "/C/BBS/FILES/UTIL/FILES.BBS"));
  run = testsupport::RunProgram(MKBOARD_BIN, {SAMPLE_HOST_DIR, whole + "/C/BBS"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(scratch.Read(whole + "/C/BBS/USERSIDX.BBS").size() * kUser / 8,
            scratch.Read(whole + "/C/BBS/USERS.BBS").size());
  EXPECT_TRUE(scratch.Exists(whole + "/C/BBS/FILECFG.COR"));  // the host's files keep the tree's

  const std::string bad = scratch.root() + "/bad";
  ASSERT_EQ(::mkdir(bad.c_str(), 0777), 0);
  scratch.Write(bad + "/filecfg.txt", "[area]\nname = Util\nlevel = 70000\n");
  run = testsupport::RunProgram(MKBOARD_BIN, {"--tree", bad, scratch.root() + "/out"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Has(run.err, "bbshost-mkboard: filecfg.txt:3: level must be 0 to 65535")) << run.err;
}

// ---- at a real terminal --------------------------------------------------------------------------


TEST(BbshostAtTerminal, SysopRunsAModuleTypesAnswersAndUsesAHotKey) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  FixtureBoard board;
  board.Write(board.modules() + "/HOSTPROBE.INI", "Greeting=Hello\r\n");
  testsupport::Tmux tmux("bbshost-test");
  const std::string command = board.Command("--user \"Ann Lee\" HOSTPROBE") + "; echo EXIT=$?; sleep 60";
  tmux.Run("new-session -d -s t -x 80 -y 25 '" + command + "'");

  std::string screen;
  ASSERT_TRUE(tmux.WaitFor("t", "Name:", &screen)) << screen;
  EXPECT_EQ(Row(screen, 1), "Green Red White");
  EXPECT_EQ(Row(screen, 2), "Yellow on blue");
  EXPECT_EQ(Row(screen, 4), std::string(29, ' ') + "\u2554\u2550\u2557 at 30,4");
  const std::string coloured = tmux.Screen("t", true);
  EXPECT_TRUE(Has(coloured, "\x1b[92m\x1b[40mGreen \x1b[91mRed \x1b[97mWhite")) << coloured;
  EXPECT_TRUE(Has(coloured, "\x1b[93m\x1b[44mYellow on blue")) << coloured;

  tmux.Type("t", "bob grey");
  tmux.Press("t", "Enter");
  ASSERT_TRUE(tmux.WaitFor("t", "Number:", &screen)) << screen;
  EXPECT_TRUE(Has(Row(screen, 6), "Name: Bob Grey")) << screen;
  tmux.Type("t", "4a2");
  tmux.Press("t", "Enter");
  ASSERT_TRUE(tmux.WaitFor("t", "Again [Y/n]?", &screen)) << screen;
  tmux.Type("t", "y");
  ASSERT_TRUE(tmux.WaitFor("t", "Module command", &screen)) << screen;
  EXPECT_TRUE(Has(screen, "Got [Bob Grey] [42] yes, greeting Hello")) << screen;

  // At the prompt: a module that stays loaded, then its hot key as the terminal sends Alt-C.
  tmux.Type("t", "HOSTPROBE STAY");
  tmux.Press("t", "Enter");
  ASSERT_TRUE(tmux.WaitFor("t", "handler installed", &screen)) << screen;
  tmux.Press("t", "M-c");
  ASSERT_TRUE(tmux.WaitFor("t", "[hot key 2E00]", &screen)) << screen;
  EXPECT_TRUE(Has(tmux.Screen("t", true), "\x1b[95m[hot key 2E00]")) << tmux.Screen("t", true);
  tmux.Press("t", "Enter");
  ASSERT_TRUE(tmux.WaitFor("t", "EXIT=0", &screen)) << screen;

  const std::string activity = board.Read("ACTIVITY.LOG");
  EXPECT_TRUE(Has(activity, "hostprobe: name=Bob Grey number=42 yes=1")) << activity;
  EXPECT_TRUE(Has(activity, "hostprobe: hot key 2E00")) << activity;
  EXPECT_TRUE(Has(activity, "End of call")) << activity;
  const std::string users = board.Read("USERS.BBS");
  ASSERT_EQ(users.size(), 2 * kUser);
  EXPECT_EQ(U32At(users, kUser + 0x380), 4u);
  EXPECT_EQ(board.Read("USERSIDX.BBS").size(), 16u);
  const std::string log = board.Read("BINLOG.CV");
  ASSERT_EQ(log.size(), 200u);
  EXPECT_EQ(std::string(log.c_str() + 9), "Ann Lee");
  EXPECT_TRUE(Has(board.Read(board.modules() + "/HOSTPROBE.INI"), "LastName=Bob Grey\r\n"));
}

TEST(BbshostAtTerminal, WindowRowsSetTheScreenLengthAndAreFollowedWhenTheWindowChanges) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  FixtureBoard board;
  testsupport::Tmux tmux("bbshost-test");
  // A new user has the board's screen length 10; the 15-row window gives 14 lines a page.
  const std::string command =
      board.Command("--user \"Cy Newman\" \"HOSTPROBE PAGE\"") + "; echo EXIT=$?; sleep 60";
  tmux.Run("new-session -d -s t -x 80 -y 15 '" + command + "'");
  tmux.Run("set-option -t t window-size manual");
  std::string screen;
  ASSERT_TRUE(tmux.WaitFor("t", "More [Y/n]?", &screen)) << screen;
  EXPECT_TRUE(Has(screen, "line 14\n")) << screen;
  EXPECT_FALSE(Has(screen, "line 15")) << screen;
  // A taller window: the next page has 19 lines.
  tmux.Run("resize-window -t t -x 80 -y 20");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  tmux.Press("t", "Enter");
  ASSERT_TRUE(tmux.WaitFor("t", "line 33", &screen)) << screen;
  ASSERT_TRUE(tmux.WaitFor("t", "More [Y/n]?", &screen)) << screen;
  EXPECT_FALSE(Has(screen, "line 34")) << screen;
  tmux.Type("t", "n");
  ASSERT_TRUE(tmux.WaitFor("t", "Module command", &screen)) << screen;
  tmux.Press("t", "Enter");
  ASSERT_TRUE(tmux.WaitFor("t", "EXIT=0", &screen)) << screen;
  EXPECT_TRUE(Has(board.Read("ACTIVITY.LOG"), "hostprobe: 33 lines shown"));
  // The user file keeps the user's own screen length.
  const std::string users = board.Read("USERS.BBS");
  ASSERT_EQ(users.size(), 3 * kUser);
  EXPECT_EQ(U16At(users, 2 * kUser + 0x232), 10);
}

TEST(BbshostAtTerminal, NoColorLeavesOutColoursButKeepsTheCursor) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  FixtureBoard board;
  testsupport::Tmux tmux("bbshost-test");
  const std::string command =
      "NO_COLOR=1 " + board.Command("--user \"Ann Lee\" HOSTPROBE") + "; echo EXIT=$?; sleep 60";
  tmux.Run("new-session -d -s t -x 80 -y 25 '" + command + "'");
  std::string screen;
  ASSERT_TRUE(tmux.WaitFor("t", "Name:", &screen)) << screen;
  EXPECT_EQ(Row(screen, 1), "Green Red White");
  EXPECT_EQ(Row(screen, 4), std::string(29, ' ') + "\u2554\u2550\u2557 at 30,4");
  // capture-pane -e shows every colour the pane holds as SGR: there is none.
  const std::string coloured = tmux.Screen("t", true);
  EXPECT_EQ(coloured.find("\x1b["), std::string::npos) << coloured;
  tmux.Type("t", "x");
  tmux.Press("t", "Enter");
  tmux.Type("t", "1");
  tmux.Press("t", "Enter");
  tmux.Type("t", "n");
  ASSERT_TRUE(tmux.WaitFor("t", "Module command", &screen)) << screen;
  tmux.Press("t", "Enter");
  ASSERT_TRUE(tmux.WaitFor("t", "EXIT=0", &screen)) << screen;
  EXPECT_EQ(tmux.Screen("t", true).find("\x1b["), std::string::npos) << tmux.Screen("t", true);
}

TEST(BbshostAtTerminal, TerminalIsRestoredWhenAModuleCrashesOrEndsTheProcess) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  FixtureBoard board;
  testsupport::Tmux tmux("bbshost-test");
  // After each run the shell records the terminal's mode: line editing and echo must be back.
  const std::string command =
      board.Command("--user \"Ann Lee\" \"HOSTPROBE ABORT\"") + "; echo ABORT=$?; stty -a >" +
      board.root() + "/mode1; " + board.Command("--user \"Ann Lee\" \"HOSTPROBE EXIT\"") +
      "; echo EXIT=$?; stty -a >" + board.root() + "/mode2; echo DONE; sleep 60";
  tmux.Run("new-session -d -s t -x 80 -y 25 '" + command + "'");
  std::string screen;
  ASSERT_TRUE(tmux.WaitFor("t", "DONE", &screen)) << screen;
  EXPECT_TRUE(Has(screen, "ABORT=134")) << screen;
  EXPECT_TRUE(Has(screen, "exiting")) << screen;  // what it wrote before exit() is shown
  EXPECT_TRUE(Has(screen, "EXIT=3")) << screen;
  for (const char* file : {"/mode1", "/mode2"}) {
    const std::string mode = board.Read(board.root() + file);
    ASSERT_TRUE(Has(mode, "icanon")) << file << ": " << mode;
    EXPECT_FALSE(Has(mode, "-icanon")) << file << ": " << mode;
    EXPECT_FALSE(Has(mode, "-echo ")) << file << ": " << mode;
    EXPECT_FALSE(Has(mode, "-isig")) << file << ": " << mode;
    EXPECT_FALSE(Has(mode, "-icrnl")) << file << ": " << mode;
  }
}

TEST(BbshostAtTerminal, TerminalIsRestoredWhenTheOutputPipeCloses) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  FixtureBoard board;
  testsupport::Tmux tmux("bbshost-test");
  // Keys from the terminal, output into a pipe whose reader leaves after one byte: the next
  // output after a key ends bbshost with SIGPIPE.
  const std::string command = board.Command("--user \"Ann Lee\" \"HOSTPROBE PAGE\"") +
                              " | head -c 1 >/dev/null; stty -a >" + board.root() +
                              "/mode; echo DONE; sleep 60";
  tmux.Run("new-session -d -s t -x 80 -y 25 '" + command + "'");
  bool done = false;
  for (int i = 0; i < 100 && !done; ++i) {
    tmux.Press("t", "Enter");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    done = Has(tmux.Screen("t"), "DONE");
  }
  ASSERT_TRUE(done) << tmux.Screen("t");
  const std::string mode = board.Read(board.root() + "/mode");
  ASSERT_TRUE(Has(mode, "icanon")) << mode;
  EXPECT_FALSE(Has(mode, "-icanon")) << mode;
  EXPECT_FALSE(Has(mode, "-echo ")) << mode;
}

}  // namespace
