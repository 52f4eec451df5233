// morrick end to end: the built program, copied into a temporary board beside its name list,
// run on fixture logs; its log, its messages and its exit code are compared.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/common/caller_log_fixture.h"
#include "dos/dos.h"
#include "programs/morrick/morrick.h"
#include "tests/support/board/temp_board.h"
#include "tests/support/faults/fault_injector.h"
#include "tests/support/faults/fault_sweep.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using caller_log_fixture::Bytes;
using caller_log_fixture::ReadFile;
using caller_log_fixture::Record;
using caller_log_fixture::WriteFile;
using common::CallerLogRecord;
using Outcome = testsupport::RunResult;

class Morrick : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ + "/bin");
    // A copy, not a link: the program finds itself through /proc/self/exe, which resolves links.
    fs::copy_file(MORRICK_BINARY, program());
  }

  std::string program() const { return root_ + "/bin/morrick"; }
  std::string nameList() const { return root_ + "/bin/morrick.INI"; }
  std::string besideProgram() const { return root_ + "/bin/BINLOG.CV"; }

  // Runs the program with CORVANE set to `corvane` (unset when nullopt) and the given extra
  // variables, in `cwd`, with `args` (by default two words, which are ignored).
  Outcome Run(std::optional<std::string> corvane, std::map<std::string, std::string> extra = {},
              std::string cwd = "/", std::vector<std::string> args = {"extra", "words"}) {
    // No drive mapping from the test's own environment: only what `extra` sets.
    std::vector<testsupport::EnvSetting> env;
    for (char** e = environ; *e; ++e) {
      const std::string var = *e;
      if (var.rfind("DOSDRIVE_", 0) == 0) env.push_back({var.substr(0, var.find('=')), std::nullopt});
    }
    env.push_back({"CORVANE", corvane});
    for (const auto& [k, v] : extra) env.push_back({k, v});
    return testsupport::RunProgram(program(), args, cwd, env);
  }

  testsupport::TempDir dir_{"morricktest"};
  std::string root_ = dir_.Path();
};

TEST_F(Morrick, StripsExactlyTheListedCallersAndKeepsTheRestByteForByte) {
  const std::string longLine = std::string(259, 'x') + "Jane Roe";  // read as two lines
  WriteFile(nameList(),
            "; callers to strip\r\n"
            "% another comment\r\n"
            "\r\n"
            "JOHN DOE\r\n"
            "Mary Major \r\n"   // the blank belongs to the name
            " Bob Blank\r\n"    // starts with a blank: ignored, not trimmed
            "\tTab Person\r\n"  // starts with a tab: ignored
            + longLine + "\r\n"
            "Ed Example\n"      // a line feed alone ends a line too
            "JOHN DOE\r\n"      // a name may be listed twice
            "Last Line");       // no line end at the end of the file
  struct Entry {
    const char* name;
    bool stripped;
  } entries[] = {
      {"Keeper One", false}, {"John Doe", true},      {"john doe", true},
      {"JOHN DOE", true},    {"John Doe ", false},    {"Mary Major", false},
      {"Mary Major ", true}, {"mary major ", true},   {"Bob Blank", false},
      {" Bob Blank", false}, {"Tab Person", false},   {"Jane Roe", true},
      {"xxxxxxxxxx", false}, {"ED EXAMPLE", true},    {"Last Line", true},
      {"Last Lin", false},   {"Keeper Two", false},
  };
  std::vector<CallerLogRecord> all, kept;
  unsigned seed = 0;
  for (const Entry& e : entries) {
    all.push_back(Record(e.name, ++seed));
    if (!e.stripped) kept.push_back(all.back());
  }
  WriteFile(besideProgram(), Bytes(all) + "half a record");

  Outcome o = Run(std::nullopt);
  EXPECT_EQ(o.exitCode, 0);
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(ReadFile(besideProgram()), Bytes(kept));
}

TEST_F(Morrick, AListWithoutNamesKeepsEveryRecordAndCutsOnlyAPartialOne) {
  const std::vector<CallerLogRecord> log = {Record("Ann", 1), Record("Bob", 2), Record("Cy", 3)};
  const char* lists[] = {"; only comments\r\n% and more\r\n", "\r\n\r\n \r\n\t\r\n", ""};
  for (const char* list : lists) {
    WriteFile(nameList(), list);
    WriteFile(besideProgram(), Bytes(log) + std::string(150, 'p'));
    Outcome o = Run(std::nullopt);
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(ReadFile(besideProgram()), Bytes(log)) << list;

    WriteFile(besideProgram(), "");
    o = Run(std::nullopt);
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(ReadFile(besideProgram()), "");
  }
}

TEST_F(Morrick, WithoutANameListItEndsSilentlyAndLeavesTheLog) {
  const std::string log = Bytes({Record("Ann", 1)}) + "tail";
  WriteFile(besideProgram(), log);
  Outcome o = Run(std::nullopt);
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(ReadFile(besideProgram()), log);
}

// A "." in a folder name is not where the name list's name is cut: the program in
// x.y/board/ reads the morrick.INI beside itself, not x.INI in the folder above.
TEST_F(Morrick, ReadsTheNameListBesideItselfWhenAFolderNameHasADot) {
  const std::string board = root_ + "/x.y/board";
  fs::create_directories(board);
  fs::copy_file(MORRICK_BINARY, board + "/morrick");
  WriteFile(board + "/morrick.INI", "Ann\r\n");
  WriteFile(root_ + "/x.INI", "Bea\r\n");  // the file a cut at the folder's "." would read
  WriteFile(board + "/BINLOG.CV", Bytes({Record("Ann", 1), Record("Bea", 2), Record("Cy", 3)}));

  Outcome o = testsupport::RunProgram(board + "/morrick", {}, "/", {{"CORVANE", std::nullopt}});
  EXPECT_EQ(o.exitCode, 0);
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(ReadFile(board + "/BINLOG.CV"), Bytes({Record("Bea", 2), Record("Cy", 3)}));
}

// The system directory from CORVANE (DOS or host path, with or without a closing separator,
// or empty for the current directory); names match without regard to case.
TEST_F(Morrick, FindsTheLogThroughCorvane) {
  fs::create_directories(root_ + "/bbs");
  fs::create_directories(root_ + "/work");
  WriteFile(nameList(), "Ann\r\n");
  const std::map<std::string, std::string> driveC = {{"DOSDRIVE_C", root_}};
  struct Case {
    std::string corvane;
    std::string log;  // where the log lies on the host
    std::string cwd;
  } cases[] = {
      {"C:\\BBS", root_ + "/bbs/binlog.cv", "/"},
      {"C:\\BBS\\", root_ + "/bbs/binlog.cv", "/"},
      {"c:/bbs", root_ + "/bbs/BINLOG.CV", "/"},
      {root_ + "/bbs", root_ + "/bbs/BINLOG.CV", "/"},
      {"", root_ + "/work/BINLOG.CV", root_ + "/work"},
  };
  for (const Case& c : cases) {
    fs::remove(root_ + "/bbs/binlog.cv");
    fs::remove(root_ + "/bbs/BINLOG.CV");
    fs::remove(root_ + "/work/BINLOG.CV");
    WriteFile(c.log, Bytes({Record("ann", 1), Record("Bea", 2)}));
    WriteFile(besideProgram(), Bytes({Record("Ann", 3)}));  // must stay as it is
    Outcome o = Run(c.corvane, driveC, c.cwd);
    EXPECT_EQ(o.exitCode, 0) << c.corvane;
    EXPECT_EQ(o.err, "") << c.corvane;
    EXPECT_EQ(ReadFile(c.log), Bytes({Record("Bea", 2)})) << c.corvane;
    EXPECT_EQ(ReadFile(besideProgram()), Bytes({Record("Ann", 3)})) << c.corvane;
  }
}

TEST_F(Morrick, AMissingLogIsReportedWithThePathTriedAndNotCreated) {
  fs::create_directories(root_ + "/bbs");
  WriteFile(nameList(), "Ann\r\n");
  const std::map<std::string, std::string> driveC = {{"DOSDRIVE_C", root_}};
  struct Case {
    std::optional<std::string> corvane;
    std::string message;
  } cases[] = {
      {"C:\\BBS", "morrick: Error opening 'C:\\BBS\\BINLOG.CV'\n"},
      {"C:\\BBS\\", "morrick: Error opening 'C:\\BBS\\BINLOG.CV'\n"},
      {"D:\\BBS",  // no such drive: a second line says which setting is missing
       "morrick: Error opening 'D:\\BBS\\BINLOG.CV'\n"
       "morrick: drive D: is not mapped (set DOSDRIVE_D)\n"},
      {std::nullopt, "morrick: Error opening '" + root_ + "/bin/BINLOG.CV'\n"},
  };
  for (const Case& c : cases) {
    Outcome o = Run(c.corvane, driveC);
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_EQ(o.err, c.message);
    EXPECT_FALSE(fs::exists(root_ + "/bbs/BINLOG.CV"));
    EXPECT_FALSE(fs::exists(besideProgram()));
  }
}

// The run's writes, length setting or close of the log fail part of the way (the run inside the
// test, so that the fault injector reaches its files): the failure is told with its reason, the
// exit code is not success, and the log keeps its length, so no record is lost.
TEST_F(Morrick, AFailedWriteLengthSettingOrCloseIsAFailure) {
  using testsupport::FileCall;
  WriteFile(nameList(), "Ann\r\n");
  const std::string log = Bytes({Record("Bob", 1), Record("Ann", 2), Record("Cy", 3)});
  struct Case {
    FileCall call;
    int error;
    const char* what;
    bool cut;  // whether the log had its new length before the failure
  } cases[] = {
      {FileCall::Write, ENOSPC, "writing", false},
      {FileCall::SetLength, EIO, "setting the length of", false},
      {FileCall::Close, EIO, "closing", true},
  };
  for (const Case& c : cases) {
    WriteFile(besideProgram(), log);
    testsupport::FaultInjector faults;
    faults.OnlyFiles("BINLOG.CV");
    // The reading handle is closed first: the second close is the writer's.
    faults.Fail(c.call, c.call == FileCall::Close ? 2 : 1, c.error);
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* err = ::open_memstream(&text, &size);
    const int code = morrick::Run(nullptr, program(), err);
    std::fclose(err);
    const std::string message(text, size);
    std::free(text);
    EXPECT_EQ(code, morrick::kExitRewrite) << c.what;
    EXPECT_EQ(message, "morrick: Error " + std::string(c.what) + " '" + besideProgram() + "' - " +
                           dos::ErrorText(c.error) + "\n");
    EXPECT_EQ(ReadFile(besideProgram()).size(), c.cut ? 400u : 600u) << c.what;
  }
}

// A FIFO as the name list, or as the log, is refused at once (a regression would hang; the
// alarm ends it): no name list is silent, a log that is no regular file is told.
TEST_F(Morrick, FifosAsNameListOrLogAreRefusedWithoutBlocking) {
  ::alarm(20);
  ASSERT_EQ(::mkfifo(nameList().c_str(), 0600), 0);
  Outcome run = Run(std::nullopt);
  EXPECT_EQ(run.exitCode, morrick::kExitSetup);
  EXPECT_EQ(run.err, "");

  ASSERT_EQ(::unlink(nameList().c_str()), 0);
  WriteFile(nameList(), "Ann\r\n");
  ASSERT_EQ(::mkfifo(besideProgram().c_str(), 0600), 0);
  run = Run(std::nullopt);
  EXPECT_EQ(run.exitCode, morrick::kExitSetup);
  EXPECT_EQ(run.err, "morrick: Error opening '" + besideProgram() + "'\n");
  ::alarm(0);
}

// Every failing call of a run, one run each: the N-th write, length setting, sync or close of
// the log fails (ENOSPC, EIO) or the N-th write is short, for every N the run reaches. Each run
// either ends in success with exactly the stripped log, or says so and fails; and every record
// that was to stay is still in the file, at its kept place or at its old one.
TEST_F(Morrick, EveryFailingCallOfARunIsToldAndLosesNoRecord) {
  using testsupport::FileCall;
  WriteFile(nameList(), "Ann\r\n");
  // Enough records for several blocks, and a dropped one every third, so that the writes go
  // out as many gather calls.
  std::vector<CallerLogRecord> all, kept;
  for (unsigned i = 0; i < 12000; ++i) {
    all.push_back(Record(i % 3 == 1 ? "Ann" : "Keeper", i));
    all.back().setDownloadK(i);  // every record distinct
    if (i % 3 != 1) kept.push_back(all.back());
  }
  const std::string log = Bytes(all), expected = Bytes(kept);
  const testsupport::FileFault faults[] = {{FileCall::Write, ENOSPC}, {FileCall::Write, EIO},
                                           {FileCall::Write, 0},         {FileCall::SetLength, EIO},
                                           {FileCall::Sync, EIO},        {FileCall::Close, EIO}};
  int code = 0;
  std::string message;
  const int runs = testsupport::SweepFileFaults(
      "BINLOG.CV", faults, [&] { WriteFile(besideProgram(), log); },
      [&] {
        char* text = nullptr;
        std::size_t size = 0;
        std::FILE* err = ::open_memstream(&text, &size);
        code = morrick::Run(nullptr, program(), err);
        std::fclose(err);
        message.assign(text, size);
        std::free(text);
      },
      [&](bool reached, const testsupport::FileFault&) {
        const std::string after = ReadFile(besideProgram());
        if (!reached || code == 0) {
          EXPECT_EQ(code, 0);
          EXPECT_EQ(message, "");
          EXPECT_TRUE(after == expected) << "a success that is not the stripped log";
          return;
        }
        EXPECT_NE(message, "");
        EXPECT_TRUE(testsupport::KeptRecordsStand(after, expected));
      });
  EXPECT_GT(runs, 8);
  std::printf("%d fault cases run\n", runs);
}

}  // namespace

namespace {

// The options: help and version on standard output with exit code 0, an unknown option refused
// with exit code 1; none of them touches the log.
TEST_F(Morrick, HelpVersionAndUnknownOptionsLeaveTheLog) {
  WriteFile(nameList(), "Ann\r\n");
  const std::string log = Bytes({Record("Ann", 1), Record("Bob", 2)});
  const std::string tryHelp = "Try 'morrick --help' for more information.\n";
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string out;  // what standard output begins with
    std::string err;
  } cases[] = {
      {{"--help"}, 0, "usage: morrick [-v] [-n]", ""},
      {{"-?"}, 0, "usage: morrick [-v] [-n]", ""},
      {{"word", "-h", "-x"}, 0, "usage: morrick [-v] [-n]", ""},  // stops at the help
      {{"--version"}, 0, "morrick (Corvane Tools) " CORVANE_VERSION "\n", ""},
      {{"-x"}, 1, "", "morrick: unknown option -x\n" + tryHelp},
      {{"-N"}, 1, "", "morrick: unknown option -N\n" + tryHelp},  // a mistyped dry run
      {{"-vx"}, 1, "", "morrick: unknown option -x\n" + tryHelp},
      {{"--dry"}, 1, "", "morrick: unknown option --dry\n" + tryHelp},
  };
  for (const Case& c : cases) {
    WriteFile(besideProgram(), log);
    Outcome o = Run(std::nullopt, {}, "/", c.args);
    EXPECT_EQ(o.exitCode, c.exitCode) << c.args[0];
    EXPECT_EQ(o.out.substr(0, c.out.size()), c.out) << c.args[0];
    if (c.out.empty()) {
      EXPECT_EQ(o.out, "") << c.args[0];
    }
    EXPECT_EQ(o.err, c.err) << c.args[0];
    EXPECT_EQ(ReadFile(besideProgram()), log) << c.args[0];
  }
  // The help names the name list this copy of the program reads.
  EXPECT_NE(Run(std::nullopt, {}, "/", {"--help"}).out.find(nameList()), std::string::npos);
}

// -v tells the count on standard output after a run; the run itself is the silent one.
TEST_F(Morrick, VerboseRunReportsRemovedOfExamined) {
  WriteFile(nameList(), "Ann\r\nCy\r\n");
  const std::vector<CallerLogRecord> all = {Record("Ann", 1), Record("Bob", 2), Record("cy", 3),
                                            Record("Dee", 4), Record("ANN", 5)};
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"-v"}, "morrick: removed 3 of 5 calls\n"},
      {{"extra", "--verbose"}, "morrick: removed 3 of 5 calls\n"},
      {{"--", "-v"}, ""},  // after "--" words are ignored
  };
  for (const Case& c : cases) {
    WriteFile(besideProgram(), Bytes(all));
    Outcome o = Run(std::nullopt, {}, "/", c.args);
    EXPECT_EQ(o.exitCode, 0) << c.args.back();
    EXPECT_EQ(o.out, c.out) << c.args.back();
    EXPECT_EQ(o.err, "") << c.args.back();
    EXPECT_EQ(ReadFile(besideProgram()), Bytes({Record("Bob", 2), Record("Dee", 4)}));
  }
}

// -n lists the calls a run would remove and leaves the log byte for byte, its partial last
// record included.
TEST_F(Morrick, DryRunReportsWhatWouldGoAndLeavesTheLogByteForByte) {
  WriteFile(nameList(), "Ann\r\n");
  CallerLogRecord first = Record("Ann", 1), second = Record("Bob", 2), third = Record("ann", 3);
  first.setDate(5, 1, 94);
  first.setLogin(9, 7);
  third.setDate(31, 12, 3);
  third.setLogin(23, 59);
  const std::string log = Bytes({first, second, third}) + "partial";
  const std::string report =
      "morrick: would remove call 0: 01/05/94 09:07 Ann\n"
      "morrick: would remove call 2: 12/31/03 23:59 ann\n"
      "morrick: would remove 2 of 3 calls; the log is unchanged\n";
  for (const char* option : {"-n", "--dry-run", "-vn"}) {
    WriteFile(besideProgram(), log);
    Outcome o = Run(std::nullopt, {}, "/", {option});
    EXPECT_EQ(o.exitCode, 0) << option;
    EXPECT_EQ(o.out, report) << option;
    EXPECT_EQ(o.err, "") << option;
    EXPECT_EQ(ReadFile(besideProgram()), log) << option;
  }
  // The same failures as a run: no name list is silent, a log that is not there is reported.
  fs::remove(besideProgram());
  Outcome o = Run("Z:\\BBS", {}, "/", {"-n"});
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(o.err, "morrick: Error opening 'Z:\\BBS\\BINLOG.CV'\n"
                   "morrick: drive Z: is not mapped (set DOSDRIVE_Z)\n");
  fs::remove(nameList());
  o = Run(std::nullopt, {}, "/", {"-n"});
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out, "");
}

// A dry run inside the test, so that the fault injector sees its calls: the log is opened once,
// for reading, and never written or cut; a record that cannot be read is told as a run tells it
// and counted apart.
TEST_F(Morrick, DryRunOnlyReadsAndTellsUnreadableRecords) {
  using testsupport::FileCall;
  WriteFile(nameList(), "Bob\r\n");
  const std::string log = Bytes({Record("Ann", 1), Record("Bob", 2), Record("Bob", 3)});
  WriteFile(besideProgram(), log);
  testsupport::FaultInjector faults;
  faults.OnlyFiles("BINLOG.CV");
  faults.Fail(FileCall::Read, 1, EIO);  // the block read fails: record by record then,
  faults.Fail(FileCall::Read, 3, EIO);  // where record 1's read fails
  char* outText = nullptr;
  char* errText = nullptr;
  std::size_t outSize = 0, errSize = 0;
  std::FILE* out = ::open_memstream(&outText, &outSize);
  std::FILE* err = ::open_memstream(&errText, &errSize);
  morrick::Options options;
  options.dryRun = true;
  const int code = morrick::Run(nullptr, program(), err, options, out);
  std::fclose(out);
  std::fclose(err);
  const std::string said(outText, outSize), complained(errText, errSize);
  std::free(outText);
  std::free(errText);
  EXPECT_EQ(code, morrick::kExitOk);
  EXPECT_EQ(complained, "Fatal read error on BINLOG.FD!");
  EXPECT_EQ(said.substr(0, 30), "morrick: would remove call 2: ");
  EXPECT_EQ(said.substr(said.find('\n') + 1),
            "morrick: would remove 1 of 3 calls (1 more could not be read); the log is unchanged\n");
  EXPECT_EQ(faults.Count(FileCall::Open), 1);
  EXPECT_EQ(faults.Count(FileCall::Write), 0);
  EXPECT_EQ(faults.Count(FileCall::SetLength), 0);
  EXPECT_EQ(ReadFile(besideProgram()), log);
}

}  // namespace
