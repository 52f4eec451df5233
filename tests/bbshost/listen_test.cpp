// bbshost --listen end to end: the program on a fixture board, callers over loopback through a
// small telnet client, and the board's files compared afterwards.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "board_fixture.h"
#include "console_listener.h"
#include "tests/support/tmux/tmux.h"
#include "common/caller_log.h"
#include "dos/dos.h"
#include "host/records.h"
#include "listener_process.h"
#include "tmux_telnet.h"
#include "hosts/bbshost/board/userbase.h"
#include "test_caller.h"
#include "text_match.h"

namespace {

using namespace std::string_literals;

constexpr std::size_t kUser = 1024;
constexpr std::size_t kCallerLogRecord = 200;
constexpr char kFakeTimeLibrary[] = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

constexpr char kMenus[] =
    "[Menu MAIN]\n"
    "Title=Test menu\n"
    "Entry=U | Probe the user        | module HOSTPROBE USER\n"
    "Entry=A | Crash a module        | module HOSTPROBE ABORT\n"
    "Entry=F | Flagged probe         | module HOSTPROBE PAUSE | 0 | 0x8\n"
    "Entry=S | Sysop menu            | menu SYSOP | 100\n"
    "Entry=X | Purge the caller log  | module LOGVIEW PACK | 100\n"
    "Entry=G | Goodbye               | logoff\n"
    "[Menu SYSOP]\n"
    "Title=Sysop menu\n"
    "Entry=K | Purge calls           | module LOGVIEW PACK | 100\n"
    "Entry=B | Back                  | back\n";

// The listener on a fixture board, stopped (SIGTERM) at the end of the test.
class Listening : public ::testing::Test {
 protected:
  // With `fastClock` the listener runs under faketime, its clocks thirty times as fast.
  void Start(const std::string& settings = "", const std::string& menus = kMenus,
             bool fastClock = false) {
    // Many callers at once from 127.0.0.1, and short delays after a wrong password; the login
    // defence's own tests set it as they need.
    board_.Write("BOARD.INI", board_.Read("BOARD.INI") + "NewUserLevel=10\nNodesPerAddress=0\n" +
                                  "LoginDelayMs=20\nLoginDelayMaxMs=100\nBanFailures=0\n" + settings);
    board_.Write("MENUS.INI", menus);
    err_ = board_.root() + "/listen.err";
    pid_ = Spawn(err_, fastClock);
    ASSERT_GE(pid_, 0);
    port_ = WaitForListenerPort(err_);
    ASSERT_NE(port_, 0) << "the listener did not start: " << board_.Read(err_);
  }
  // A listener on the board, its standard error into `errPath`.
  pid_t Spawn(const std::string& errPath, bool fastClock = false) {
    return SpawnListener(BBSHOST_BIN, board_.board(), errPath, kFakeTimeLibrary,
                         fastClock ? "+0 x30" : nullptr);
  }
  // Stops the listener; its exit status (-1 when it had to be killed).
  int Stop() {
    if (pid_ <= 0) return -1;
    const int code = StopListener(pid_);
    pid_ = 0;
    return code;
  }
  void TearDown() override { Stop(); }

  // Connects (from `from`, by default 127.0.0.1), keeps the terminal as detected, logs in; true
  // once the first menu asks.
  bool LogIn(TestCaller& caller, const std::string& name, const std::string& password,
             const char* from = nullptr) {
    return caller.Connect(port_, from) && caller.LogIn(name, password);
  }
  // A new user who registers with `password`.
  bool Register(TestCaller& caller, const std::string& name, const std::string& password) {
    if (!caller.BeginRegistration(port_, name)) return false;
    caller.Send(password + "\r");
    if (!caller.WaitFor("once more")) return false;
    caller.Send(password + "\r");
    return caller.WaitFor("Your choice: ");
  }
  std::string ActivityLog() { return board_.Read("ACTIVITY.LOG"); }

  FixtureBoard board_;
  std::string err_;
  pid_t pid_ = 0;
  int port_ = 0;
};

// What the caller's terminal tells of itself holds for the call only: a module that saves the
// user record during the call (the probe raises the level and calls HostUpdateUser) leaves the
// user's own screen length and terminal kind in the user file, so the next call follows its own
// window and terminal again.
TEST_F(Listening, TheTerminalOfOneCallNeverReachesTheUserFile) {
  Start();
  struct Case {
    const char* who;
    const char* terminal;
    bool registers;
    std::uint16_t screen;  // what the user file keeps
    std::uint32_t flags;
  } cases[] = {
      // A new user has the board's new-user length 10: the call follows the 24-row window.
      {"Cy Newman", "xterm", true, 10, 0x00002000},
      // Ann has cursor addressing (0x2); this call's terminal has none.
      {"Ann Lee", "DUMB", false, 24, 0x00000002},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.who);
    TestCaller caller(c.terminal);
    ASSERT_TRUE(c.registers ? Register(caller, c.who, "cy-secret")
                            : LogIn(caller, c.who, "ann-pass"))
        << caller.text();
    caller.Mark();
    caller.Send("u");
    ASSERT_TRUE(caller.WaitFor("Your choice: ")) << caller.text();
    // Saved by the module while the call goes on.
    const std::string users = board_.Read("USERS.BBS");
    std::string record;
    for (std::size_t at = 0; at + kUser <= users.size(); at += kUser) {
      if (std::string(users.c_str() + at + 4) == c.who) record = users.substr(at, kUser);
    }
    ASSERT_EQ(record.size(), kUser);
    // The module's change is kept: the level it shows is the level in the file.
    const std::string shown = caller.text().substr(caller.text().rfind("level ") + 6);
    EXPECT_EQ(U16At(record, 0x60), std::stoi(shown)) << shown;
    EXPECT_EQ(U16At(record, 0x232), c.screen);
    EXPECT_EQ(U32At(record, 0x260) & host::kUserFlagsCursorAddressing, c.flags);
    caller.Send("g");
    ASSERT_TRUE(caller.WaitClosed());
  }
}

TEST_F(Listening, PasswordLoginMenuModuleAndLogOffSaveTheCall) {
  Start();
  TestCaller ann;
  ASSERT_TRUE(LogIn(ann, "ann lee", "ann-pass")) << ann.text();
  // Ann (level 20, access flags 0x5) sees what she may use, and nothing else.
  EXPECT_TRUE(Has(ann.text(), "Probe the user"));
  EXPECT_FALSE(Has(ann.text(), "Sysop menu"));
  EXPECT_FALSE(Has(ann.text(), "Purge"));
  EXPECT_FALSE(Has(ann.text(), "Flagged"));
  EXPECT_FALSE(Has(ann.text(), "ann-pass"));
  ann.Mark();
  ann.Send("u");
  ASSERT_TRUE(ann.WaitFor("Your choice: ")) << ann.text();
  EXPECT_TRUE(Has(ann.text(), "level 25, 45 min left, record 1, first name Ann")) << ann.text();
  ann.Send("g");
  ASSERT_TRUE(ann.WaitClosed());
  EXPECT_TRUE(Has(ann.text(), "Goodbye"));

  const std::string users = board_.Read("USERS.BBS");
  ASSERT_EQ(users.size(), 2 * kUser);
  const std::string record = users.substr(kUser, kUser);
  EXPECT_EQ(U32At(record, 0x380), 4u);    // calls
  EXPECT_EQ(U16At(record, 0x60), 25);     // the module's change is kept
  EXPECT_EQ(U16At(record, 0x232), 24);    // her own screen length, not the window's
  EXPECT_EQ(U32At(record, 0x260), 2u);
  const std::string log = board_.Read("BINLOG.CV");
  ASSERT_EQ(log.size(), kCallerLogRecord);
  EXPECT_EQ(std::string(log.c_str() + 9), "Ann Lee");
  EXPECT_EQ(U32At(log, 0x61), 115200u);  // a remote login
  EXPECT_EQ(U16At(log, 0x65), 1);        // its node
  const std::string activity = ActivityLog();
  EXPECT_TRUE(Has(activity, " 1 0 Call from Ann Lee, record 1")) << activity;
  EXPECT_TRUE(Has(activity, " 1 0 End of call")) << activity;
  EXPECT_FALSE(Has(activity, "ann-pass"));
  EXPECT_TRUE(board_.Exists("NODE1"));
}

// Caller-log records that wait (in BINLOG.PND, or in a node's reserve file) go into the log when
// the listener starts, before any call, and when a call ends, once the pending file is free
// again: none sits there while the board is idle.
TEST_F(Listening, WaitingCallerLogRecordsGoInAtTheStartAndAfterACallsEnd) {
  auto record = [](const char* name) {
    common::CallerLogRecord r;
    r.setUserName(name);
    return std::string(reinterpret_cast<const char*>(r.bytes.data()), r.bytes.size());
  };
  auto waitForLog = [&](std::size_t records) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (board_.Read("BINLOG.CV").size() < records * kCallerLogRecord &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return board_.Read("BINLOG.CV");
  };
  board_.Write("BINLOG.PND", record("Pam Pending"));
  board_.Write("BINLOG.R02", record("Rex Reserve"));
  Start();
  std::string log = waitForLog(2);
  ASSERT_EQ(log.size(), 2 * kCallerLogRecord);
  EXPECT_EQ(std::string(log.c_str() + 9), "Pam Pending");
  EXPECT_EQ(std::string(log.c_str() + kCallerLogRecord + 9), "Rex Reserve");
  EXPECT_EQ(board_.Read("BINLOG.PND"), "");
  EXPECT_EQ(board_.Read("BINLOG.R02"), std::string(kCallerLogRecord, '\0'));  // room kept

  // Another program writes a record into the pending file just as Ann's call ends: her append
  // finds it held and goes on; once it is let go, her node carries it in.
  TestCaller ann;
  ASSERT_TRUE(LogIn(ann, "ann lee", "ann-pass")) << ann.text();
  dos::FileSystem fs;
  {
    dos::File pending = fs.Open(board_.board() + "/BINLOG.PND", dos::Access::ReadWrite,
                                dos::Share::Exclusive);
    ASSERT_TRUE(pending.ok());
    const std::string late = record("Lou Late");
    ASSERT_EQ(pending.WriteAt(0, late.data(), late.size()), static_cast<long>(late.size()));
    ann.Send("g");
    log = waitForLog(3);
    ASSERT_EQ(log.size(), 3 * kCallerLogRecord);
    EXPECT_EQ(std::string(log.c_str() + 2 * kCallerLogRecord + 9), "Ann Lee");
  }
  ASSERT_TRUE(ann.WaitClosed());
  log = waitForLog(4);
  ASSERT_EQ(log.size(), 4 * kCallerLogRecord);
  EXPECT_EQ(std::string(log.c_str() + 3 * kCallerLogRecord + 9), "Lou Late");
  EXPECT_EQ(board_.Read("BINLOG.PND"), "");
}

TEST_F(Listening, ThreeWrongPasswordsEndTheCallAndAreCountedInTheLog) {
  Start();
  TestCaller caller;
  ASSERT_TRUE(caller.ReachNamePrompt(port_)) << caller.text();
  caller.Send("Ann Lee\r");
  // After a wrong password the password is asked for again, never the name.
  for (const char* guess : {"guess-1", "guess-2", "ann-pas"}) {
    ASSERT_TRUE(caller.WaitFor("Password: ")) << caller.text();
    caller.Mark();
    caller.Send(std::string(guess) + "\r");
  }
  ASSERT_TRUE(caller.WaitClosed()) << caller.text();
  const std::string& seen = caller.text();
  EXPECT_EQ(seen.find("Your name: "), seen.rfind("Your name: ")) << seen;
  const auto wrong = seen.find("Wrong password.");
  ASSERT_NE(wrong, std::string::npos) << seen;
  EXPECT_NE(seen.find("Password: ", wrong), std::string::npos) << seen;
  EXPECT_TRUE(Has(caller.text(), "Three failed logins. Goodbye."));
  EXPECT_FALSE(Has(caller.text(), "guess"));  // never echoed
  const std::string activity = ActivityLog();
  EXPECT_TRUE(Has(activity, "Wrong password 1 of 3 for Ann Lee")) << activity;
  EXPECT_TRUE(Has(activity, "Wrong password 2 of 3 for Ann Lee")) << activity;
  EXPECT_TRUE(Has(activity, "Lockout of Ann Lee: 3 wrong passwords, call ended")) << activity;
  EXPECT_FALSE(Has(activity, "guess"));
  EXPECT_FALSE(Has(activity, "Call from"));
  EXPECT_TRUE(Has(activity, "Call ended before a login [127.0.0.1]")) << activity;
  EXPECT_EQ(board_.Read("BINLOG.CV"), "");  // the board's empty log: no call was logged
}

// The login defence: callers from several loopback addresses guess, are slowed, banned or find
// the account locked; the state lies in ATTEMPTS.DAT, owner-only, and outlives the listener.
class Defence : public Listening {
 protected:
  // Connects from `from` and types `name`; true once the password is asked for.
  bool Name(TestCaller& caller, const char* from, const std::string& name) {
    if (!caller.Connect(port_, from) || !caller.WaitFor("Change it")) return false;
    caller.Send("n");
    if (!caller.WaitFor("Your name: ")) return false;
    caller.Mark();
    caller.Send(name + "\r");
    return caller.WaitFor("Password: ");
  }
  // Sends a wrong password; the milliseconds until the host answered `answer`, or -1.
  long long Guess(TestCaller& caller, const std::string& guess, const char* answer) {
    caller.Mark();
    const auto sent = std::chrono::steady_clock::now();
    caller.Send(guess + "\r");
    if (!caller.WaitFor(answer)) return -1;
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 sent).count();
  }
  std::string Attempts() { return board_.Read("ATTEMPTS.DAT"); }
};

TEST_F(Defence, GuessingSlowsThenTheAddressIsBannedAcrossARestartWhileAnotherIsNot) {
  Start("LoginDelayMs=400\nLoginDelayMaxMs=800\nBanFailures=4\nLockFailures=0\n");
  {
    TestCaller guesser;
    ASSERT_TRUE(Name(guesser, "127.0.0.2", "Ann Lee"));
    // 400 ms, then twice that, then no more than the cap.
    const long long first = Guess(guesser, "guess-1", "Wrong password.");
    const long long second = Guess(guesser, "guess-2", "Wrong password.");
    const long long third = Guess(guesser, "guess-3", "Three failed logins. Goodbye.");
    EXPECT_GE(first, 400) << guesser.text();
    EXPECT_GE(second, 800);
    EXPECT_GE(third, 800);
    EXPECT_LT(first, second - 200);
    ASSERT_TRUE(guesser.WaitClosed());
  }
  {
    // The fourth failure of the address bans it there and then.
    TestCaller guesser;
    ASSERT_TRUE(Name(guesser, "127.0.0.2", "Ann Lee"));
    ASSERT_GE(Guess(guesser, "guess-4", "Too many failed logins from your address."), 0)
        << guesser.text();
    ASSERT_TRUE(guesser.WaitClosed());
  }
  struct stat info {};
  ASSERT_EQ(::stat((board_.board() + "/ATTEMPTS.DAT").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_TRUE(Has(Attempts(), " 127.0.0.2 Ann Lee\n")) << Attempts();
  EXPECT_FALSE(Has(Attempts(), "guess"));
  // Banned across a restart of the listener: the line closes before any login.
  ASSERT_EQ(Stop(), 0);
  ::unlink(err_.c_str());  // the port read is the new listener's
  Start();
  {
    TestCaller banned;
    ASSERT_TRUE(banned.Connect(port_, "127.0.0.2"));
    ASSERT_TRUE(banned.WaitClosed());
    EXPECT_TRUE(Has(banned.text(), "Too many failed logins from your address.")) << banned.text();
    EXPECT_FALSE(Has(banned.text(), "Your name"));
  }
  // Another address is not touched by it.
  TestCaller ann;
  ASSERT_TRUE(LogIn(ann, "Ann Lee", "ann-pass", "127.0.0.3")) << ann.text();
  ann.Send("G");
  ASSERT_TRUE(ann.WaitClosed());
  const std::string activity = ActivityLog();
  EXPECT_TRUE(Has(activity, "Wrong password 1 of 3 for Ann Lee [127.0.0.2]\n")) << activity;
  EXPECT_TRUE(Has(activity, "Address 127.0.0.2 banned: 4 failed logins [127.0.0.2]\n")) << activity;
  EXPECT_TRUE(Has(activity, "turned away: address banned after failed logins [127.0.0.2]\n"))
      << activity;
  EXPECT_TRUE(Has(activity, "Call from Ann Lee, record 1 [127.0.0.3]\n")) << activity;
  // Every line on standard error carries the time and the level.
  const std::string err = board_.Read(err_);
  for (std::size_t at = 0, end; (end = err.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = err.substr(at, end - at);
    EXPECT_EQ(line.size() > 25 && line[4] == '-' && line[13] == ':' &&
                  (Has(line, " info bbshost: ") || Has(line, " warning bbshost: ") ||
                   Has(line, " error bbshost: ")),
              true)
        << line;
  }
  // The failed-login lines are what the shipped fail2ban filter finds.
  const std::string filter = std::string(SOURCE_DIR) + "/contrib/fail2ban/filter.d/bbshost.conf";
  if (std::system("command -v fail2ban-regex >/dev/null 2>&1") == 0) {
    const auto run = testsupport::RunProgram(
        "/bin/sh", {"-c", "fail2ban-regex '" + board_.board() + "/ACTIVITY.LOG' '" + filter + "'"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(Has(run.out, "Lines: ")) << run.out;
    // Four wrong passwords and the ban, all from 127.0.0.2; nothing of 127.0.0.3's login.
    EXPECT_TRUE(Has(run.out, "Failregex: 5 total")) << run.out;
  } else {
    ADD_FAILURE() << "fail2ban-regex is not installed (scripts/install-deps.sh installs it)";
  }
}

TEST_F(Defence, AnAccountLockHoldsForEveryAddressAndLiftsByItselfButNeverAtTheConsole) {
  Start("LoginDelayMs=10\nBanFailures=0\nLockFailures=3\nLockSeconds=3\n");
  {
    TestCaller guesser;
    ASSERT_TRUE(Name(guesser, "127.0.0.2", "Sam Sysop"));
    ASSERT_GE(Guess(guesser, "guess-1", "Wrong password."), 0);
    ASSERT_GE(Guess(guesser, "guess-2", "Wrong password."), 0);
    ASSERT_GE(Guess(guesser, "guess-3", "Three failed logins."), 0);
    ASSERT_TRUE(guesser.WaitClosed());
  }
  // The right password from another address finds the account locked ...
  TestCaller sam;
  EXPECT_FALSE(Name(sam, "127.0.0.3", "Sam Sysop"));
  EXPECT_TRUE(Has(sam.text(), "Sam Sysop is locked after too many wrong passwords")) << sam.text();
  sam.Close();
  // ... while the console logs the sysop in all the same.
  EXPECT_EQ(board_.Run("--user 'Sam Sysop' 'HOSTPROBE USER'", "").exitCode, 0);
  EXPECT_TRUE(Has(ActivityLog(), "Account Sam Sysop locked: 3 wrong passwords")) << ActivityLog();
  // The lock ends by itself after LockSeconds.
  bool in = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!in && std::chrono::steady_clock::now() < deadline) {
    TestCaller again;
    if (!again.Connect(port_, "127.0.0.3") || !again.WaitFor("Change it")) break;
    again.Send("n");
    if (!again.WaitFor("Your name: ")) break;
    again.Send("Sam Sysop\r");
    if (!again.WaitFor("Password: ", 1500)) continue;
    again.Send("sam-pass\r");
    in = again.WaitFor("Your choice: ");
  }
  EXPECT_TRUE(in);
}

TEST_F(Defence, SilentLinesAreClosedAndOneAddressHoldsAtMostItsNodes) {
  Start("LoginSeconds=5\nNodesPerAddress=2\n");
  TestCaller silent[2];
  for (TestCaller& line : silent) ASSERT_TRUE(line.Connect(port_, "127.0.0.4"));
  for (TestCaller& line : silent) ASSERT_TRUE(line.WaitFor("Change it"));
  {
    TestCaller third;
    ASSERT_TRUE(third.Connect(port_, "127.0.0.4"));
    ASSERT_TRUE(third.WaitClosed());
    EXPECT_TRUE(Has(third.text(), "Too many calls from your address at once.")) << third.text();
  }
  TestCaller other;
  ASSERT_TRUE(other.Connect(port_, "127.0.0.5"));
  EXPECT_TRUE(other.WaitFor("Change it"));
  // Nobody logs in: five seconds after connecting each line is closed.
  for (TestCaller& line : silent) {
    ASSERT_TRUE(line.WaitClosed(20000));
    EXPECT_TRUE(Has(line.text(), "The time for the login is up. Goodbye!")) << line.text();
  }
  // The node logs the end just after it closed the line.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (Count(ActivityLog(), "Call ended before a login [127.0.0.4]\n") < 2 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const std::string activity = ActivityLog();
  EXPECT_EQ(Count(activity, "Login time is up: call ended [127.0.0.4]\n"), 2u) << activity;
  EXPECT_EQ(Count(activity, "Call ended before a login [127.0.0.4]\n"), 2u) << activity;
  EXPECT_TRUE(Has(activity, "turned away: already 2 calls from the address [127.0.0.4]\n"))
      << activity;
}

// A name that is not the file's costs what a wrong password costs (the delay, one of the tries),
// and a new name may not pass for a user, an alias or the sysop.
TEST_F(Defence, UnknownNamesCostATryAndNamesThatPassForOthersAreRefused) {
  Start("LoginDelayMs=400\nLoginDelayMaxMs=400\nBanFailures=0\n");
  TestCaller caller;
  ASSERT_TRUE(caller.Connect(port_, "127.0.0.6"));
  ASSERT_TRUE(caller.WaitFor("Change it"));
  caller.Send("n");
  for (const char* name : {"sysop", "The BOSS"}) {
    ASSERT_TRUE(caller.WaitFor("Your name: ")) << caller.text();
    caller.Mark();
    const auto sent = std::chrono::steady_clock::now();
    caller.Send(std::string(name) + "\r");
    ASSERT_TRUE(caller.WaitFor("That name belongs to someone here already")) << caller.text();
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - sent).count(), 400);
  }
  // Two tries are gone: a wrong password is the last.
  ASSERT_TRUE(caller.WaitFor("Your name: "));
  caller.Send("Ann Lee\r");
  ASSERT_TRUE(caller.WaitFor("Password: "));
  EXPECT_GE(Guess(caller, "x", "Three failed logins. Goodbye."), 400);
  ASSERT_TRUE(caller.WaitClosed()) << caller.text();
  EXPECT_TRUE(Has(caller.text(), "Three failed logins. Goodbye.")) << caller.text();
  EXPECT_TRUE(Has(ActivityLog(), "Registration refused: Sysop is taken or the sysop's"))
      << ActivityLog();
  EXPECT_EQ(Count(ActivityLog(), "Registration refused: "), 2u) << ActivityLog();
  // A fresh name still registers, and the new hash is at the board's cost.
  TestCaller cy;
  ASSERT_TRUE(Register(cy, "Cy Newman", "cy-pass-1")) << cy.text();
  EXPECT_TRUE(Has(board_.Read("USERS.BBS"), "$argon2id$v=19$m=7168,t=5,p=1$"));
}

// A hash below the board's cost is made anew at the next login with the right password.
TEST_F(Defence, AnOldHashIsRenewedAtTheBoardsCostWhenTheUserLogsIn) {
  Start("PasswordMemoryMiB=8\nPasswordPasses=2\n");
  ASSERT_FALSE(Has(board_.Read("USERS.BBS"), "m=8192,t=2,"));
  TestCaller ann;
  ASSERT_TRUE(LogIn(ann, "Ann Lee", "ann-pass")) << ann.text();
  ann.Send("G");
  ASSERT_TRUE(ann.WaitClosed());
  EXPECT_TRUE(Has(board_.Read("USERS.BBS"), "$argon2id$v=19$m=8192,t=2,p=1$"));
  EXPECT_TRUE(Has(ActivityLog(), "Password hash of Ann Lee renewed at the board's cost"));
  TestCaller again;
  EXPECT_TRUE(LogIn(again, "Ann Lee", "ann-pass")) << again.text();
}

TEST_F(Listening, NewUserChoosesAPasswordTwiceAndCallsAgainWithIt) {
  Start();
  {
    TestCaller cy;
    ASSERT_TRUE(cy.BeginRegistration(port_, "cy newman")) << cy.text();
    cy.Send("abc\r");  // too short
    ASSERT_TRUE(cy.WaitFor("at least 4"));
    cy.Send("first-try\r");
    ASSERT_TRUE(cy.WaitFor("once more"));
    cy.Send("first-trz\r");
    ASSERT_TRUE(cy.WaitFor("differ"));
    cy.Mark();
    cy.Send("cy-secret\r");
    ASSERT_TRUE(cy.WaitFor("once more"));
    cy.Send("cy-secret\r");
    ASSERT_TRUE(cy.WaitFor("Your choice: ")) << cy.text();
    cy.Send("g");
    ASSERT_TRUE(cy.WaitClosed());
  }
  const std::string users = board_.Read("USERS.BBS");
  ASSERT_EQ(users.size(), 3 * kUser);
  const std::string record = users.substr(2 * kUser, kUser);
  EXPECT_EQ(std::string(record.c_str() + 4), "Cy Newman");
  EXPECT_EQ(std::string(record.c_str() + 0xA0, 10), "$argon2id$");
  EXPECT_FALSE(Has(users, "cy-secret"));
  EXPECT_FALSE(Has(ActivityLog(), "cy-secret"));
  EXPECT_TRUE(Has(ActivityLog(), "New user Cy Newman, record 2"));

  TestCaller again;
  ASSERT_TRUE(LogIn(again, "Cy Newman", "cy-secret")) << again.text();
  again.Close();  // dropped: the call is saved all the same
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (board_.Read("BINLOG.CV").size() < 2 * kCallerLogRecord &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(board_.Read("BINLOG.CV").size(), 2 * kCallerLogRecord);
  EXPECT_EQ(U32At(board_.Read("USERS.BBS").substr(2 * kUser, kUser), 0x380), 2u);
}

TEST_F(Listening, ALevelTenCallerCannotReachALevelHundredEntryByAnyKey) {
  Start();
  TestCaller low;
  ASSERT_TRUE(Register(low, "Lou Low", "lou-secret")) << low.text();
  // Every key but log off, bare and after ESC (what a terminal sends for Alt and cursor keys),
  // then the hidden entries' keys once more in every case.
  std::string keys;
  for (int c = 0x01; c < 0x100; ++c) {
    if (c == 'g' || c == 'G' || c == 'u' || c == 'U' || c == 'a' || c == 'A' || c == 0xFF) continue;
    keys += static_cast<char>(c);
  }
  for (const char* sequence : {"\x1bs", "\x1bx", "\x1bS", "\x1b[A", "\x1bOP", "sxSXkK"}) {
    keys += sequence;
  }
  low.Mark();
  low.Send(keys);
  low.Send("u");
  ASSERT_TRUE(low.WaitFor("level 15")) << low.text();
  ASSERT_TRUE(low.WaitFor("Your choice: "));
  low.Send("g");
  ASSERT_TRUE(low.WaitClosed());
  EXPECT_FALSE(Has(low.text(), "Sysop menu"));
  EXPECT_FALSE(Has(low.text(), "Purge"));
  const std::string activity = ActivityLog();
  EXPECT_FALSE(Has(activity, "LOGVIEW")) << activity;
  EXPECT_FALSE(Has(activity, "PAUSE")) << activity;
}

TEST_F(Listening, BusyLinesCrashesAndAStopAreHandledAndEveryCallIsSaved) {
  Start("Nodes=2\n");
  TestCaller first;
  TestCaller second;
  ASSERT_TRUE(LogIn(first, "Ann Lee", "ann-pass")) << first.text();
  ASSERT_TRUE(LogIn(second, "Sam Sysop", "sam-pass")) << second.text();
  // Every node is busy: one line, then the line closes.
  TestCaller third;
  ASSERT_TRUE(third.Connect(port_));
  ASSERT_TRUE(third.WaitClosed());
  EXPECT_EQ(third.text(), "All lines are busy, please call again later.\r\n");

  // A module that crashes takes its node with it, and only that node.
  second.Send("a");
  ASSERT_TRUE(second.WaitClosed());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!Has(ActivityLog(), "crashed") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(Has(ActivityLog(), " 2 0 Node 2 crashed: signal 6")) << ActivityLog();
  TestCaller again;
  ASSERT_TRUE(LogIn(again, "Sam Sysop", "sam-pass")) << again.text();
  EXPECT_TRUE(Has(again.text(), "node 2"));

  // SIGTERM: each caller is told, and each call saved.
  first.Mark();
  EXPECT_EQ(Stop(), 0);
  ASSERT_TRUE(first.WaitClosed());
  EXPECT_TRUE(Has(first.text(), "The board is closing"));
  const std::string log = board_.Read("BINLOG.CV");
  ASSERT_EQ(log.size(), 2 * kCallerLogRecord);
  std::set<std::string> names = {log.c_str() + 9, log.c_str() + kCallerLogRecord + 9};
  EXPECT_EQ(names, (std::set<std::string>{"Ann Lee", "Sam Sysop"}));
  EXPECT_EQ(U32At(board_.Read("USERS.BBS").substr(kUser, kUser), 0x380), 4u);
}

// A caller who hangs up and calls straight back finds the node free again: the caller waits
// while the old call is saved and its node ends, instead of hearing that every line is busy.
TEST_F(Listening, ACallerWhoHangsUpAndCallsStraightBackGetsTheNodeAgain) {
  Start("Nodes=1\n");
  constexpr int kCalls = 12;
  for (int call = 0; call < kCalls; ++call) {
    SCOPED_TRACE(call);
    TestCaller caller;
    ASSERT_TRUE(LogIn(caller, "Ann Lee", "ann-pass")) << caller.text();
    caller.Close();
  }
  ASSERT_EQ(Stop(), 0);
  EXPECT_EQ(board_.Read("BINLOG.CV").size(), kCalls * kCallerLogRecord);
  EXPECT_FALSE(Has(ActivityLog(), "all lines are busy")) << ActivityLog();
}

// One user on one node at a time: a second login of a user on line is refused with the node that
// has the call, whichever of several logins at the same moment comes first; once the call ends
// the user may log in again.
TEST_F(Listening, AUserOnLineCannotLogInOnASecondNode) {
  Start("Nodes=8\n");
  constexpr int kCallers = 6;
  std::vector<std::unique_ptr<TestCaller>> callers;
  for (int i = 0; i < kCallers; ++i) {
    callers.push_back(std::make_unique<TestCaller>());
    TestCaller& caller = *callers.back();
    ASSERT_TRUE(caller.ReachNamePrompt(port_)) << caller.text();
    caller.Send("Ann Lee\r");
    ASSERT_TRUE(caller.WaitFor("Password: ")) << caller.text();
    caller.Mark();
  }
  for (auto& caller : callers) caller->Send("ann-pass\r");
  int in = -1;
  for (int i = 0; i < kCallers; ++i) {
    TestCaller& caller = *callers[static_cast<std::size_t>(i)];
    // In (the menu) or refused (the name once more), whichever comes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!caller.WaitFor("Your choice: ", 100) &&
           !Has(caller.text().substr(caller.text().rfind("Password: ")), "Your name: ")) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << caller.text();
    }
    if (Has(caller.text(), "Your choice: ")) {
      EXPECT_EQ(in, -1) << "two nodes let Ann in";
      in = i;
    }
  }
  ASSERT_GE(in, 0);
  const std::string node =
      "node " + std::to_string(in + 1);  // nodes are handed out in the order of the calls
  for (int i = 0; i < kCallers; ++i) {
    if (i == in) continue;
    const std::string& text = callers[static_cast<std::size_t>(i)]->text();
    EXPECT_TRUE(Has(text, "Ann Lee is already on line at " + node + ".")) << text;
  }
  EXPECT_EQ(Count(ActivityLog(), "Login refused for Ann Lee: already on line at " + node),
            static_cast<std::size_t>(kCallers - 1))
      << ActivityLog();
  // The first call ends; a refused caller logs in now, at the same prompt.
  TestCaller& first = *callers[static_cast<std::size_t>(in)];
  first.Send("g");
  ASSERT_TRUE(first.WaitClosed());
  TestCaller& next = *callers[static_cast<std::size_t>(in == 0 ? 1 : 0)];
  next.Mark();
  next.Send("Ann Lee\r");
  ASSERT_TRUE(next.WaitFor("Password: ")) << next.text();
  next.Send("ann-pass\r");
  ASSERT_TRUE(next.WaitFor("Your choice: ")) << next.text();
  // The console is the sysop's own: it logs in locally whoever is on line.
  const RunResult local = board_.Run("--user 'Ann Lee'", "");
  EXPECT_EQ(local.exitCode, 0) << local.err;
}

// A second listener on a board refuses to start and names the one that serves the board.
TEST_F(Listening, ASecondListenerOnTheBoardRefusesToStartAndNamesTheFirst) {
  Start();
  const std::string err = board_.root() + "/second.err";
  const pid_t second = Spawn(err);
  ASSERT_GE(second, 0);
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (::waitpid(second, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(second, SIGTERM);
      ::waitpid(second, &status, 0);
      FAIL() << "the second listener started: " << board_.Read(err);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  // The last line names the first listener and its addresses (the board's warnings come before).
  const std::string expected = "bbshost: the board is served by another listener already: process " +
                               std::to_string(pid_) + " on 127.0.0.1:" + std::to_string(port_);
  const std::string text = board_.Read(err);
  const auto last = text.rfind('\n', text.size() >= 2 ? text.size() - 2 : 0);
  const std::string lastLine = text.substr(last == std::string::npos ? 0 : last + 1);
  // The time and the level, then the text.
  const auto at = lastLine.find(" error bbshost: ");
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_EQ(lastLine.substr(at + 7, expected.size()), expected) << text;
  EXPECT_EQ(text.back(), '\n');
  // The first goes on serving the board.
  TestCaller caller;
  ASSERT_TRUE(LogIn(caller, "Ann Lee", "ann-pass")) << caller.text();
  EXPECT_TRUE(Has(caller.text(), "node 1"));
}

TEST_F(Listening, IdleCallersAndCallsWhoseTimeIsUpEndEvenInsideAModule) {
  if (::access(kFakeTimeLibrary, R_OK) != 0) GTEST_SKIP() << "libfaketime is not installed";
  // Thirty times as fast: a minute of the board's lasts two seconds.
  Start("MinutesPerCall=3\nIdleMinutes=1\n",
        "[Menu MAIN]\nEntry=W | Wait for keys | module HOSTPROBE KEYS\n"
        "Entry=G | Goodbye | logoff\n",
        true);
  TestCaller idle;
  TestCaller busy;
  ASSERT_TRUE(LogIn(idle, "Sam Sysop", "sam-pass")) << idle.text();
  ASSERT_TRUE(LogIn(busy, "Ann Lee", "ann-pass")) << busy.text();
  busy.Send("w");  // the module waits for A, q or Enter; other keys keep the caller from idling
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!busy.closed() && std::chrono::steady_clock::now() < deadline) {
    busy.Send("x");
    (void)busy.WaitClosed(200);
  }
  ASSERT_TRUE(busy.closed());
  EXPECT_TRUE(Has(busy.text(), "Your time is up for this call. Goodbye!")) << busy.text();
  EXPECT_FALSE(Has(busy.text(), "still there")) << busy.text();
  ASSERT_TRUE(idle.WaitClosed(30000));
  EXPECT_TRUE(Has(idle.text(), "Are you still there? Press a key, or the call ends in a minute."))
      << idle.text();
  EXPECT_TRUE(Has(idle.text(), "No key for a while: the call ends. Goodbye!")) << idle.text();
  EXPECT_EQ(Stop(), 0);
  const std::string activity = ActivityLog();
  EXPECT_TRUE(Has(activity, "Idle caller: call ended")) << activity;
  EXPECT_TRUE(Has(activity, "Time is up: call ended")) << activity;
  EXPECT_EQ(Count(activity, "End of call"), 2u) << activity;
  EXPECT_EQ(board_.Read("BINLOG.CV").size(), 2 * kCallerLogRecord);
}

// A window resized during the call (NAWS after the login) sets the page from the next key the
// host waits for: the More prompt follows the new rows.
TEST_F(Listening, AWindowResizedDuringTheCallSetsTheNextPage) {
  Start("", "[Menu MAIN]\nEntry=P | Page through lines | module HOSTPROBE PAGE\n"
            "Entry=G | Goodbye | logoff\n");
  TestCaller cy;
  ASSERT_TRUE(Register(cy, "Cy Newman", "cy-secret")) << cy.text();  // follows the window
  for (const int rows : {12, 20}) {
    SCOPED_TRACE(rows);
    cy.Send("\xff\xfa\x1f"s + '\0' + "\x50"s + '\0' + static_cast<char>(rows) + "\xff\xf0");
    cy.Send("\r");  // a key the host waits for after the window changed
    ASSERT_TRUE(cy.WaitFor("Your choice: ")) << cy.text();
    cy.Mark();
    cy.Send("p");
    ASSERT_TRUE(cy.WaitFor("More [Y/n]? ")) << cy.text();
    EXPECT_TRUE(Has(cy.text(), "line " + std::to_string(rows - 1) + "\r\n")) << cy.text();
    EXPECT_FALSE(Has(cy.text(), "line " + std::to_string(rows) + "\r\n")) << cy.text();
    cy.Send("n");
    ASSERT_TRUE(cy.WaitFor("Your choice: ")) << cy.text();
  }
  cy.Send("g");
  ASSERT_TRUE(cy.WaitClosed());
}

TEST_F(Listening, SixteenCallersAtOnceLeaveEveryRecordWholeAndOnce) {
  Start("Nodes=16\n");
  constexpr int kCallers = 16;
  std::vector<std::thread> callers;
  std::atomic<int> done{0};
  for (int i = 0; i < kCallers; ++i) {
    callers.emplace_back([&, i] {
      TestCaller caller;
      const std::string name = "Caller " + std::string(1, static_cast<char>('A' + i));
      if (!Register(caller, name, "pass-" + std::to_string(i))) return;
      caller.Mark();
      caller.Send("u");
      if (!caller.WaitFor("Your choice: ")) return;
      if (i % 3 == 0) {
        caller.Close();  // dropped without a goodbye
      } else {
        caller.Send("g");
        if (!caller.WaitClosed()) return;
      }
      ++done;
    });
  }
  for (std::thread& t : callers) t.join();
  ASSERT_EQ(done.load(), kCallers);
  ASSERT_EQ(Stop(), 0);  // waits for the dropped calls to be saved

  const std::string users = board_.Read("USERS.BBS");
  ASSERT_EQ(users.size(), (2 + kCallers) * kUser);
  const std::string index = board_.Read("USERSIDX.BBS");
  ASSERT_EQ(index.size(), (2 + kCallers) * 8);
  std::set<std::string> registered;
  for (int r = 0; r < 2 + kCallers; ++r) {
    const std::string record = users.substr(r * kUser, kUser);
    const std::string name = record.c_str() + 4;
    host::UserRecord bytes{};
    std::memcpy(bytes.data(), record.data(), kUser);
    const auto entry = bbshost::IndexRecordFor(bytes);
    EXPECT_EQ(index.substr(r * 8, 8), std::string(entry.begin(), entry.end())) << name;
    if (r >= 2) {
      registered.insert(name);
      EXPECT_EQ(U32At(record, 0x380), 1u) << name;
      EXPECT_EQ(U16At(record, 0x60), 15) << name;  // HOSTPROBE USER's raise, saved once
    }
  }
  EXPECT_EQ(registered.size(), static_cast<std::size_t>(kCallers));
  const std::string log = board_.Read("BINLOG.CV");
  ASSERT_EQ(log.size(), kCallers * kCallerLogRecord);
  std::set<std::string> logged;
  for (int r = 0; r < kCallers; ++r) logged.insert(log.c_str() + r * kCallerLogRecord + 9);
  EXPECT_EQ(logged, registered);
  EXPECT_EQ(Count(ActivityLog(), "New user Caller"), static_cast<std::size_t>(kCallers));
  EXPECT_EQ(Count(ActivityLog(), "End of call"), static_cast<std::size_t>(kCallers));
}

TEST_F(Listening, BadInputIsBoundedAndHarmsNoOtherNode) {
  Start("Nodes=6\n");
  std::vector<std::thread> bad;
  std::atomic<int> handled{0};
  // Random bytes, an endless subnegotiation, a line of 1 MB, and a caller who sends nothing.
  bad.emplace_back([&] {
    TestCaller noise;
    if (!noise.Connect(port_)) return;
    std::mt19937 random(11);
    std::string bytes(200000, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    noise.Send(bytes);
    if (noise.WaitClosed(20000)) ++handled;
  });
  bad.emplace_back([&] {
    TestCaller endless;
    if (!endless.Connect(port_)) return;
    endless.Send("\xff\xfa\x18");
    for (int i = 0; i < 64 && !endless.closed(); ++i) endless.Send(std::string(4096, 'x'));
    if (endless.WaitClosed(20000)) ++handled;
  });
  bad.emplace_back([&] {
    TestCaller longLine;
    if (!longLine.ReachNamePrompt(port_)) return;
    longLine.Send(std::string(1 << 20, 'a') + "\r");
    // The name field takes 35 characters; the rest are keys beyond its end.
    if (longLine.WaitFor("is not a user here", 20000)) ++handled;
  });
  TestCaller silent;
  ASSERT_TRUE(silent.Connect(port_));

  TestCaller ann;
  ASSERT_TRUE(LogIn(ann, "Ann Lee", "ann-pass")) << ann.text();
  ann.Mark();
  ann.Send("u");
  EXPECT_TRUE(ann.WaitFor("level 25"));
  ann.Send("g");
  EXPECT_TRUE(ann.WaitClosed());
  for (std::thread& t : bad) t.join();
  EXPECT_EQ(handled.load(), 3);
  EXPECT_FALSE(silent.closed());
  EXPECT_EQ(Stop(), 0);
  EXPECT_EQ(board_.Read("BINLOG.CV").size(), kCallerLogRecord);
}

}  // namespace

// ---- at a real terminal: the sysop's console and Debian's telnet client under tmux ---------------

namespace {


// The console reaches every node, above 9 too (a number, Enter when a further digit could
// follow), and a node in view is drawn as its screen stands: the top line of a full screen that
// was drawn far more output ago than any replay would keep, at the rows where it was drawn.
// The console shows the locks in force, and U lifts them at once.
TEST(ListenAtTerminal, TheSysopLiftsALockAtTheConsole) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  FixtureBoard board;
  board.Write("BOARD.INI", board.Read("BOARD.INI") +
                               "LockFailures=1\nLockSeconds=3600\nBanFailures=0\nLoginDelayMs=10\n");
  board.Write("MENUS.INI", "[Menu MAIN]\nEntry=G | Goodbye | logoff\n");
  testsupport::Tmux tmux("bbshost-lift");
  std::string screen;
  const int port = StartConsoleListener(tmux, board.board(), &screen);
  ASSERT_NE(port, 0) << screen;
  auto login = [&](const char* from, const char* password, const char* answer) {
    TestCaller caller;
    if (!caller.Connect(port, from) || !caller.WaitFor("Change it")) return false;
    caller.Send("n");
    if (!caller.WaitFor("Your name: ")) return false;
    caller.Send("Ann Lee\r");
    if (!caller.WaitFor("Password: ")) return false;
    caller.Send(std::string(password) + "\r");
    return caller.WaitFor(answer);
  };
  ASSERT_TRUE(login("127.0.0.2", "wrong", "Wrong password."));
  TestCaller locked;
  ASSERT_TRUE(locked.Connect(port, "127.0.0.3") && locked.WaitFor("Change it"));
  locked.Send("n");
  ASSERT_TRUE(locked.WaitFor("Your name: "));
  locked.Send("Ann Lee\r");
  EXPECT_TRUE(locked.WaitFor("Ann Lee is locked")) << locked.text();
  locked.Close();
  tmux.Type("t:0", "\r");  // the list drawn afresh
  EXPECT_TRUE(tmux.WaitFor("t:0", "1 locked: Ann Lee", &screen)) << screen;
  tmux.Type("t:0", "u");
  EXPECT_TRUE(tmux.WaitFor("t:0", "Lifted 1 bans and locks.", &screen)) << screen;
  EXPECT_TRUE(login("127.0.0.3", "ann-pass", "Your choice: "));
  EXPECT_TRUE(Has(board.Read("ACTIVITY.LOG"), "The sysop lifted 1 bans and locks"));
  StopConsoleListener(tmux);
}

// The sysop's terminal goes away (its window closed): the board stops as Q stops it, and the call
// on line is saved.
TEST(ListenAtTerminal, AHangUpOfTheConsoleStopsTheBoardAndSavesTheCall) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  FixtureBoard board;
  board.Write("MENUS.INI", "[Menu MAIN]\nEntry=G | Goodbye | logoff\n");
  testsupport::Tmux tmux("bbshost-hangup");
  std::string screen;
  const int port = StartConsoleListener(tmux, board.board(), &screen);
  ASSERT_NE(port, 0) << screen;
  TestCaller caller;
  ASSERT_TRUE(caller.LogIn(port, "Ann Lee", "ann-pass")) << caller.text();
  tmux.Run("kill-session -t t");
  EXPECT_TRUE(caller.WaitClosed()) << caller.text();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (!Has(board.Read("ACTIVITY.LOG"), "End of call") &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(Has(board.Read("ACTIVITY.LOG"), "End of call")) << board.Read("ACTIVITY.LOG");
  // "[-]-board" matches the listener's "--board" but not this shell's own command line.
  const std::string running = "pgrep -f -- '[-]-board " + board.board() + " ' >/dev/null";
  auto gone = [&] { return std::system(running.c_str()) != 0; };
  while (!gone() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(gone()) << "the listener went on without its console";
}

TEST(ListenAtTerminal, TheConsoleViewsEveryNodeAsItsScreenStands) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  FixtureBoard board;
  board.Write("BOARD.INI", board.Read("BOARD.INI") + "Nodes=12\nNodesPerAddress=0\n");
  board.Write("MENUS.INI", "[Menu MAIN]\nTitle=Test menu\nEntry=D | Draw | module HOSTPROBE DRAW\n"
                           "Entry=G | Goodbye | logoff\n");
  testsupport::Tmux tmux("bbshost-nodes");
  std::string screen;
  tmux.Run("new-session -d -s t -x 100 -y 30 '" + board.Command("--listen 0") + "'");
  ASSERT_TRUE(tmux.WaitFor("t:0", "waiting for a caller", &screen)) << screen;
  const auto at = screen.find("127.0.0.1:");
  ASSERT_NE(at, std::string::npos) << screen;
  const int port = std::atoi(screen.c_str() + at + 10);

  TestCaller ann;
  ASSERT_TRUE(ann.LogIn(port, "Ann Lee", "ann-pass")) << ann.text();
  ann.Send("d");
  ASSERT_TRUE(ann.WaitFor("drawn, press a key")) << ann.text();
  // Nodes 2 to 11 take callers who stay at the first question.
  std::vector<std::unique_ptr<TestCaller>> others;
  for (int node = 2; node <= 11; ++node) {
    others.push_back(std::make_unique<TestCaller>());
    ASSERT_TRUE(others.back()->Connect(port) && others.back()->WaitFor("Change it"));
    ASSERT_TRUE(Has(others.back()->text(), "node " + std::to_string(node))) << node;
  }
  ASSERT_TRUE(tmux.WaitFor("t:0", "11  (logging in", &screen)) << screen;

  // "1" could go on to 10, 11 or 12: Enter views node 1.
  tmux.Type("t:0", "1");
  ASSERT_TRUE(tmux.WaitFor("t:0", "Node: 1", &screen)) << screen;
  tmux.Press("t:0", "Enter");
  ASSERT_TRUE(tmux.WaitFor("t:0", "drawn, press a key", &screen)) << screen;
  const std::string rows = tmux.Screen("t:0");
  EXPECT_EQ(Row(rows, 1), "DRAW top line") << rows;
  EXPECT_EQ(Row(rows, 12), "counter 4000") << rows;
  EXPECT_EQ(Row(rows, 20), "drawn, press a key") << rows;

  // "11" can go on to nothing: node 11 at once.
  tmux.Press("t:0", "C-]");
  ASSERT_TRUE(tmux.WaitFor("t:0", "waiting for a caller", &screen)) << screen;
  tmux.Type("t:0", "11");
  ASSERT_TRUE(tmux.WaitFor("t:0", "Test Board, node 11", &screen)) << screen;
  EXPECT_TRUE(Has(screen, "Change it [y/N]?")) << screen;
  tmux.Press("t:0", "C-]");
  ASSERT_TRUE(tmux.WaitFor("t:0", "waiting for a caller", &screen)) << screen;
  tmux.Type("t:0", "q");
  ASSERT_TRUE(ann.WaitClosed()) << ann.text();
  for (auto& other : others) EXPECT_TRUE(other->WaitClosed());
}

TEST(ListenAtTerminal, TelnetCallerLogsInRunsInitAndLogviewWhileTheConsoleShowsTheNode) {
  if (std::system("command -v tmux >/dev/null 2>&1 && command -v telnet >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "tmux or telnet is not installed";
  }
  FixtureBoard scratch;
  const std::string board = scratch.root() + "/sample";
  ASSERT_EQ(std::system((std::string(MKBOARD_BIN) + " " SAMPLE_HOST_DIR " " + board).c_str()), 0);
  testsupport::Tmux tmux("bbshost-listen");
  std::string screen;
  tmux.Run("new-session -d -s t -x 100 -y 30 '" + std::string(BBSHOST_BIN) + " --board " + board +
           " --listen 0'");
  ASSERT_TRUE(tmux.WaitFor("t:0", "waiting for a caller", &screen)) << screen;
  const auto at = screen.find("127.0.0.1:");
  ASSERT_NE(at, std::string::npos) << screen;
  const int port = std::atoi(screen.c_str() + at + 10);

  std::string terminal;
  // The board's logon list (NEWUSER, the two chats) runs, then the main menu; I runs INIT,
  // which runs what MODULES/INIT.INI names: LOGVIEW BFWD and its selection dialogue.
  ASSERT_TRUE(TmuxTelnetLogIn(tmux, "t:1", port, "Ann Lee", "ann-secret", false, &terminal));
  EXPECT_TRUE(Has(terminal, "ANSI with cursor addressing, characters as UTF-8")) << terminal;
  screen = tmux.Screen("t:1");
  EXPECT_FALSE(Has(screen, "ann-secret"));
  EXPECT_TRUE(Has(screen, "Password: **********")) << screen;
  ASSERT_TRUE(tmux.WaitFor("t:0", "Ann Lee", &screen)) << screen;
  tmux.Type("t:1", "i");
  ASSERT_TRUE(tmux.WaitFor("t:1", "Select Local, Remote or All logins", &screen)) << screen;
  ASSERT_TRUE(tmux.WaitFor("t:0", "INIT", &screen)) << screen;  // what node 1 is doing
  for (int question = 0; question < 4; ++question) {
    tmux.Press("t:1", "Enter");
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  // The board's caller log is there and empty: the browse shows no calls and waits for Enter.
  ASSERT_TRUE(tmux.WaitFor("t:1", "0 records", &screen)) << screen;
  ASSERT_TRUE(tmux.WaitFor("t:1", "[Enter]", &screen)) << screen;
  tmux.Press("t:1", "Enter");
  ASSERT_TRUE(tmux.WaitFor("t:1", "Your choice:", &screen)) << screen;

  // The sysop views node 1: the caller's screen; the sysop's hot key starts the chat the logon
  // list loaded, and ESC ends it.
  tmux.Type("t:0", "1");
  ASSERT_TRUE(tmux.WaitFor("t:0", "The caller log, oldest first", &screen)) << screen;
  EXPECT_TRUE(Has(screen, "0 records")) << screen;  // the screen so far, not just new bytes
  tmux.Press("t:0", "M-c");
  ASSERT_TRUE(tmux.WaitFor("t:1", "Hi Ann, this is Sam Sysop.", &screen)) << screen;
  ASSERT_TRUE(tmux.WaitFor("t:0", "Hi Ann, this is Sam Sysop.", &screen)) << screen;
  tmux.Press("t:0", "Escape");
  ASSERT_TRUE(tmux.WaitFor("t:1", "Press ENTER to return", &screen)) << screen;
  tmux.Press("t:0", "Enter");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  tmux.Press("t:1", "Enter");  // the menu once more
  ASSERT_TRUE(tmux.WaitFor("t:1", "Your choice:", &screen)) << screen;
  tmux.Type("t:0", "l");
  ASSERT_TRUE(tmux.WaitFor("t:1", "Select Local, Remote or All logins", &screen)) << screen;
  tmux.Press("t:1", "Escape");
  tmux.Type("t:1", "g");
  // The console left the node's view when its call ended.
  ASSERT_TRUE(tmux.WaitFor("t:0", "1  (waiting for a caller)", &screen)) << screen;
  tmux.Type("t:0", "1");
  ASSERT_TRUE(tmux.WaitFor("t:0", "Node 1 has no caller", &screen)) << screen;
  tmux.Press("t:0", "C-]");
  ASSERT_TRUE(tmux.WaitFor("t:0", "1  (waiting for a caller)", &screen)) << screen;
  tmux.Type("t:0", "q");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (Has(tmux.Run("list-windows"), "0:") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const std::string activity = scratch.Read(board + "/ACTIVITY.LOG");
  EXPECT_TRUE(Has(activity, " 1 0 Call from Ann Lee, record 1")) << activity;
  EXPECT_TRUE(Has(activity, " 1 0 End of call")) << activity;
  EXPECT_EQ(scratch.Read(board + "/BINLOG.CV").size(), kCallerLogRecord);
}

}  // namespace
