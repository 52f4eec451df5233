// PACK on fixture logs: what stays, the partial record, appends during the pass, and failures of
// writing and of setting the length.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "modules/logview/logview.h"
#include "logview_fixture.h"
#include "scripted_host.h"
#include "tests/support/faults/fault_injector.h"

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

}  // namespace
