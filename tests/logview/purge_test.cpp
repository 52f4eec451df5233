// PACK on fixture logs: what stays, the partial record, appends during the pass, and failures of
// writing and of setting the length.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "modules/logview/logview.h"
#include "logview_fixture.h"
#include "scripted_host.h"
#include "tests/support/faults/fault_injector.h"
#include "tests/support/faults/fault_sweep.h"

namespace {

using logview_fixture::Answers;
using logview_fixture::Call;

constexpr const char* kModule = "C:\\BBS\\LOGVIEW";

std::string Retained(std::size_t count) {
  return "\x07\n\nPurging \x03" "BINLOG.CV ...\n\x07" + std::to_string(count) +
         " records retained.\n\x03[\x07" "Enter\x03]\t";
}

TEST(LogviewPack, ResultsOnFixtureLogs) {
  const auto three = logview_fixture::Records(
      {{.name = "Ann", .baud = 0}, {.name = "Bob", .baud = 2400}, {.name = "Cy", .baud = 0}});
  const std::string threeBytes = logview_fixture::Bytes(three);
  struct Case {
    const char* what;
    std::string log;
    Answers answers;
    std::string after;
    std::size_t retained;
  };
  const Case cases[] = {
      {"defaults remove everything", threeBytes, {}, "", 0},
      {"no record selected: all kept, the partial record cut off", threeBytes + "partial",
       {.name = "Nobody", .nameKey = '1'}, threeBytes, 3},
      {"local calls go", threeBytes + std::string(199, 'x'), {.logins = 'L'},
       logview_fixture::Bytes({three[1]}), 1},
      {"everyone but Cy goes", threeBytes, {.name = "CY", .nameKey = '2'},
       logview_fixture::Bytes({three[2]}), 1},
      {"an empty log stays empty", "", {}, "", 0},
      {"a log shorter than a record", "short", {.logins = 'R'}, "", 0},
  };
  for (const Case& c : cases) {
    scripted::Host host;
    host.WriteBoardFile("BINLOG.CV", c.log);
    logview_fixture::Script(host, c.answers, true);
    ASSERT_EQ(host.Run(LogviewMain, {kModule, "PACK"}), 0);
    EXPECT_EQ(host.ReadBoardFile("BINLOG.CV"), c.after) << c.what;
    EXPECT_TRUE(host.AllText().ends_with("? " + Retained(c.retained))) << c.what;
    EXPECT_EQ(host.Problems(), "") << c.what;
  }
}

TEST(LogviewPack, AgeAnswersKeepTheOtherSide) {
  const auto records = logview_fixture::Records(
      {{.name = "A", .ageDays = 0}, {.name = "B", .ageDays = 29}, {.name = "C", .ageDays = 30},
       {.name = "D", .ageDays = 365}});
  for (char key : {'1', '2'}) {
    scripted::Host host;
    host.WriteBoardFile("BINLOG.CV", logview_fixture::Bytes(records));
    logview_fixture::Script(host, Answers{.days = "30", .daysKey = key}, true);
    ASSERT_EQ(host.Run(LogviewMain, {kModule, "PACK"}), 0);
    // K: calls 30 or more days old go; L: calls less than 30 days old go.
    const auto expected = key == '1' ? logview_fixture::Bytes({records[0], records[1]})
                                     : logview_fixture::Bytes({records[2], records[3]});
    EXPECT_EQ(host.ReadBoardFile("BINLOG.CV"), expected) << key;
  }
}

// Records that another line appends while the pass runs are filtered and carried down like the
// others instead of being cut off by the final length.
const std::vector<common::CallerLogRecord>& AppendFixture() {
  static const auto records = logview_fixture::Records(
      {{.name = "Ann"}, {.name = "Bob"}, {.name = "Ann"}, {.name = "Cy"}, {.name = "Ann"},
       {.name = "Dee"}});
  return records;
}

int PurgeWhileAppending(int, char**) {
  logview::Selection selection;
  selection.SetName("ann");
  selection.Add(logview::FilterTest::Name, 1, 0);
  const std::string path = logview::LogPath();
  dos::FileSystem fs;
  const std::string hostPath = fs.HostPath(path).value();
  bool appended = false;
  logview::Purge(path, selection, [&](std::int64_t index) {
    if (index == 1 && !appended) {
      appended = true;  // two calls end while the pass is at its second record
      const auto& r = AppendFixture();
      caller_log_fixture::AppendFile(hostPath, logview_fixture::Bytes({r[4], r[5]}));
    }
  });
  return 0;
}

TEST(LogviewPack, RecordsAppendedDuringThePassAreKeptAndFiltered) {
  const auto& r = AppendFixture();
  scripted::Host host;
  host.WriteBoardFile("BINLOG.CV", logview_fixture::Bytes({r[0], r[1], r[2], r[3]}));
  ASSERT_EQ(host.Run(PurgeWhileAppending, {kModule, "PACK"}), 0);
  EXPECT_EQ(host.ReadBoardFile("BINLOG.CV"), logview_fixture::Bytes({r[1], r[3], r[5]}));
  EXPECT_EQ(host.AllText(), Retained(3));
}

TEST(LogviewPack, FailedWriteIsReportedAndTheLogIsNotCut) {
  const auto records = logview_fixture::Records({{.name = "Ann"}, {.name = "Bob"}, {.name = "Cy"}});
  const std::string bytes = logview_fixture::Bytes(records);
  scripted::Host host;
  host.WriteBoardFile("BINLOG.CV", bytes);
  testsupport::FaultInjector faults;
  faults.OnlyFiles("BINLOG.CV");
  faults.Fail(testsupport::FileCall::Write, 1, ENOSPC, testsupport::Times::FromThenOn);
  logview_fixture::Script(host, Answers{.name = "Bob", .nameKey = '1'}, true);
  ASSERT_EQ(host.Run(LogviewMain, {kModule, "PACK"}), 0);

  EXPECT_EQ(host.ReadBoardFile("BINLOG.CV"), bytes);
  const std::string text = host.AllText();
  EXPECT_TRUE(text.ends_with("BINLOG.CV ...\n\x01" "Error writing 'C:\\BBS\\BINLOG.CV': " +
                             dos::ErrorText(ENOSPC) +
                             "\n\x01The log was not cut: no record is lost, but some may stand in "
                             "it twice.\n\x03[\x07" "Enter\x03]\t"))
      << text;
  EXPECT_EQ(text.find("retained"), std::string::npos);
  ASSERT_EQ(host.LogLines().size(), 1u);
  EXPECT_EQ(host.LogLines()[0].level, 0);
  EXPECT_EQ(host.LogLines()[0].text, "LOGVIEW: PACK failed writing C:\\BBS\\BINLOG.CV (" +
                                         dos::ErrorText(ENOSPC) + "); the log was not cut");
}

// Every kept record is written, also one already in its slot: with no record selected, a log
// that refuses writes still shows the failure.
TEST(LogviewPack, KeptRecordsInTheirSlotsAreWrittenToo) {
  const std::string bytes = logview_fixture::Bytes(
      logview_fixture::Records({{.name = "Ann"}, {.name = "Bob"}}));
  scripted::Host host;
  host.WriteBoardFile("BINLOG.CV", bytes);
  testsupport::FaultInjector faults;
  faults.OnlyFiles("BINLOG.CV");
  faults.Fail(testsupport::FileCall::Write, 1, ENOSPC, testsupport::Times::FromThenOn);
  logview_fixture::Script(host, Answers{.name = "Nobody", .nameKey = '1'}, true);
  ASSERT_EQ(host.Run(LogviewMain, {kModule, "PACK"}), 0);
  EXPECT_EQ(host.ReadBoardFile("BINLOG.CV"), bytes);
  EXPECT_NE(host.AllText().find("BINLOG.CV ...\n\x01" "Error writing 'C:\\BBS\\BINLOG.CV': "),
            std::string::npos)
      << host.AllText();
  EXPECT_EQ(host.AllText().find("retained"), std::string::npos);
}

TEST(LogviewPack, FailedLengthSettingIsReportedAndTheLogIsNotCut) {
  const auto records = logview_fixture::Records({{.name = "Ann"}, {.name = "Bob"}, {.name = "Cy"}});
  scripted::Host host;
  host.WriteBoardFile("BINLOG.CV", logview_fixture::Bytes(records));
  testsupport::FaultInjector faults;
  faults.OnlyFiles("BINLOG.CV");
  faults.Fail(testsupport::FileCall::SetLength, 1, EIO);
  logview_fixture::Script(host, Answers{.name = "Ann", .nameKey = '1'}, true);
  ASSERT_EQ(host.Run(LogviewMain, {kModule, "PACK"}), 0);

  // Bob and Cy moved down; the old last record still stands behind them.
  EXPECT_EQ(host.ReadBoardFile("BINLOG.CV"), logview_fixture::Bytes({records[1], records[2], records[2]}));
  EXPECT_TRUE(host.AllText().ends_with(
      "\x01" "Error setting the length of 'C:\\BBS\\BINLOG.CV': " + dos::ErrorText(EIO) +
      "\n\x01The log was not cut: its first 2 records are the ones retained, old records follow "
      "them.\n\x03[\x07" "Enter\x03]\t"))
      << host.AllText();
  ASSERT_EQ(host.LogLines().size(), 1u);
  EXPECT_EQ(host.LogLines()[0].text,
            "LOGVIEW: PACK could not set the length of C:\\BBS\\BINLOG.CV (" +
                dos::ErrorText(EIO) + "); 2 records retained, the log was not cut");
}

// A FIFO as the log is refused at once (the alarm ends a regression that would hang).
TEST(LogviewPack, AFifoAsTheLogIsRefusedWithoutBlocking) {
  scripted::Host host;
  ASSERT_EQ(::mkfifo((host.BoardDir() + "BINLOG.CV").c_str(), 0600), 0);
  logview_fixture::Script(host, Answers{.name = "Ann", .nameKey = '1'}, true);
  ::alarm(20);
  ASSERT_EQ(host.Run(LogviewMain, {kModule, "PACK"}), 0);
  ::alarm(0);
  EXPECT_TRUE(host.AllText().ends_with("\x01" "Error opening 'C:\\BBS\\BINLOG.CV'\n"))
      << host.AllText();
}

// The writing handle is closed first; a close that fails may have lost what went through it,
// so the records are not reported as retained.
TEST(LogviewPack, FailedCloseOfTheWritingHandleIsReported) {
  const auto records = logview_fixture::Records({{.name = "Ann"}, {.name = "Bob"}, {.name = "Cy"}});
  scripted::Host host;
  host.WriteBoardFile("BINLOG.CV", logview_fixture::Bytes(records));
  testsupport::FaultInjector faults;
  faults.OnlyFiles("BINLOG.CV");
  faults.Fail(testsupport::FileCall::Close, 1, EIO);
  logview_fixture::Script(host, Answers{.name = "Ann", .nameKey = '1'}, true);
  ASSERT_EQ(host.Run(LogviewMain, {kModule, "PACK"}), 0);
  EXPECT_TRUE(host.AllText().ends_with(
      "BINLOG.CV ...\n\x01" "Error closing 'C:\\BBS\\BINLOG.CV': " + dos::ErrorText(EIO) +
      "\n\x01The log may not hold the 2 records that were to stay.\n\x03[\x07" "Enter\x03]\t"))
      << host.AllText();
  ASSERT_EQ(host.LogLines().size(), 1u);
  EXPECT_EQ(host.LogLines()[0].text, "LOGVIEW: PACK failed closing C:\\BBS\\BINLOG.CV (" +
                                         dos::ErrorText(EIO) + ") after compacting it to 2 records");
}

// Every failing call of a PACK, one run each: the N-th write, length setting, sync or close of
// the log fails (ENOSPC, EIO) or the N-th write is short, for every N the pass reaches. Each run
// either reports the records retained with exactly the compacted log, or reports an error and
// no records retained; and every record that was to stay is still in the file.
TEST(LogviewPack, EveryFailingCallIsReportedAndLosesNoRecord) {
  using testsupport::FileCall;
  std::vector<common::CallerLogRecord> all, kept;
  for (unsigned i = 0; i < 12000; ++i) {
    common::CallerLogRecord r = caller_log_fixture::Record(i % 3 == 1 ? "Ann" : "Keeper", i);
    r.setDownloadK(i);  // every record distinct
    all.push_back(r);
    if (i % 3 != 1) kept.push_back(r);
  }
  const std::string log = logview_fixture::Bytes(all), expected = logview_fixture::Bytes(kept);
  const testsupport::FileFault faults[] = {{FileCall::Write, ENOSPC}, {FileCall::Write, EIO},
                                           {FileCall::Write, 0},         {FileCall::SetLength, EIO},
                                           {FileCall::Sync, EIO},        {FileCall::Close, EIO}};
  std::optional<scripted::Host> host;
  const int runs = testsupport::SweepFileFaults(
      "BINLOG.CV", faults,
      [&] {
        host.emplace();
        host->WriteBoardFile("BINLOG.CV", log);
        logview_fixture::Script(*host, Answers{.name = "Ann", .nameKey = '1'}, true);
      },
      [&] { ASSERT_EQ(host->Run(LogviewMain, {kModule, "PACK"}), 0); },
      [&](bool reached, const testsupport::FileFault&) {
        const std::string text = host->AllText();
        const std::string after = *host->ReadBoardFile("BINLOG.CV");
        if (!reached || text.find("\x01" "Error") == std::string::npos) {
          EXPECT_TRUE(text.ends_with(Retained(kept.size()))) << text;
          EXPECT_TRUE(after == expected) << "retained records reported for a log that is not them";
          return;
        }
        EXPECT_EQ(text.find("retained."), std::string::npos) << text;
        EXPECT_EQ(host->LogLines().size(), 1u);
        EXPECT_TRUE(testsupport::KeptRecordsStand(after, expected));
      });
  EXPECT_GT(runs, 8);
  std::printf("%d fault cases run\n", runs);
}

}  // namespace
