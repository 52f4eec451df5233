// The caller log builder of the sample board, and LOGVIEW on the sample log it builds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "hostkit/loader.h"
#include "modules/logview/logview.h"
#include "logview_fixture.h"
#include "scripted_host.h"
#include "tests/support/board/run_program.h"
#include "tests/support/board/temp_dir.h"

namespace {

// Checks the log builder program and then LOGVIEW on the sample log. The builder tests write a
// source text to the scratch directory, run the program on it through BuildLog, and compare its
// exit code, messages and output file with records set field by field. The sample tests work on
// SAMPLE_BINLOG: one holds it against SAMPLE_CALLS and browses it through LogviewMain, the other
// purges it through the module loader. Both put the log on the scripted host and queue the answers
// before the run starts.
struct BuildRun {
  int exitCode = -1;
  std::string errors;
};

// A directory of its own for each test process (ctest runs the tests side by side), removed
// when the process ends.
std::string ScratchDir() {
  // Made on the first call and shared by the later ones, so calls-src.txt and bad.cv are reused
  // from one build to the next.
  static const testsupport::TempDir scratch("binlog-build");
  return scratch.Path() + "/";
}

BuildRun BuildLog(const std::string& source, const std::string& out) {
  const std::string dir = ScratchDir();
  const std::string src = dir + "calls-src.txt";
  caller_log_fixture::WriteFile(src, source);
  // An output left by an earlier case must not pass for this run's; removing a file that is not
  // there is no error.
  std::filesystem::remove(out);
  const testsupport::RunResult run = testsupport::RunProgram(BINLOG_BUILD, {src, out});
  return BuildRun{run.exitCode, run.err};
}

TEST(BinlogBuild, EveryFieldLandsInItsBytes) {
  const std::string out = ScratchDir() + "built.cv";
  const BuildRun run = BuildLog(
      "# comment\n"
      "\n"
      "25/12/95  23:50:07 00:20:59  257  Local  12  3  -2  Ann Reader\r\n"
      "01/03/04  09:05:00 10:45:30   -1  115200 4096 0 7  \"Bob Smith \"\n"
      "today-1   12:00:00 12:00:00    2  2400 0 0 0  Cy\n",
      out);
  ASSERT_EQ(run.exitCode, 0) << run.errors;

  // The setters left out for b and c belong to fields that are 0 in the source, so the comparison
  // also relies on what a new record holds there.
  common::CallerLogRecord a;
  a.setDate(25, 12, 95);
  a.setLogin(23, 50);
  // The seconds are set as raw bytes: 7 from 23:50:07 here, 59 from 00:20:59 below.
  a.bytes[5] = 7;
  a.setLogoff(0, 20);
  a.bytes[8] = 59;
  a.setUserName("Ann Reader");
  a.setBaud(0);
  // 257 does not fit in one byte, so a line number cut to its low byte would show up as 1.
  a.setLine(257);
  a.setDownloadK(12);
  a.setUploadK(3);
  a.setYl(-2);
  common::CallerLogRecord b;
  b.setDate(1, 3, 4);
  b.setLogin(9, 5);
  b.setLogoff(10, 45);
  b.bytes[8] = 30;
  // The quotes in the source keep the closing blank and do not enter the name themselves.
  b.setUserName("Bob Smith ");
  b.setBaud(115200);
  b.setLine(-1);
  b.setDownloadK(4096);
  b.setYl(7);
  common::CallerLogRecord c;
  const logview_fixture::Date yesterday = logview_fixture::DaysAgo(1);
  c.setDate(static_cast<std::uint8_t>(yesterday.day), static_cast<std::uint8_t>(yesterday.month),
            static_cast<std::uint8_t>(yesterday.year));
  c.setLogin(12, 0);
  c.setLogoff(12, 0);
  c.setUserName("Cy");
  c.setBaud(2400);
  c.setLine(2);
  EXPECT_EQ(caller_log_fixture::ReadFile(out), logview_fixture::Bytes({a, b, c}));
}

TEST(BinlogBuild, BadLinesAreReportedWithTheirNumber) {
  const std::pair<const char*, const char*> cases[] = {
      {"32/12/95 10:00:00 10:01:00 1 2400 0 0 0 Ann\n", ":1: bad date"},
      {"today*2 10:00:00 10:01:00 1 2400 0 0 0 Ann\n", ":1: bad date"},
      {"# ok\n01/12/95 24:00:00 10:01:00 1 2400 0 0 0 Ann\n", ":2: bad login time"},
      {"01/12/95 10:00:00 10:01:00 1 fast 0 0 0 Ann\n", ":1: bad speed"},
      {"01/12/95 10:00:00 10:01:00 1 2400 0 0 0\n", ":1: no name"},
  };
  for (const auto& [source, message] : cases) {
    const std::string out = ScratchDir() + "bad.cv";
    const BuildRun run = BuildLog(source, out);
    EXPECT_EQ(run.exitCode, 1) << source;
    EXPECT_NE(run.errors.find(message), std::string::npos) << run.errors;
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

// The sample board's log: one record for each call of the source, every one of them shown.
TEST(SampleLog, BrowseShowsEveryCallOfTheSource) {
  const std::string source = caller_log_fixture::ReadFile(SAMPLE_CALLS);
  std::size_t calls = 0;
  for (std::size_t at = 0; at < source.size();) {
    std::size_t end = source.find('\n', at);
    if (end == std::string::npos) end = source.size();
    // Empty lines and comments are no calls; a last line without a line feed still counts, because
    // end is then the size of the source.
    if (end > at && source[at] != '#') ++calls;
    at = end + 1;
  }
  const std::string log = caller_log_fixture::ReadFile(SAMPLE_BINLOG);
  // Keeps the comparisons below from passing on an empty or nearly empty sample.
  ASSERT_GE(calls, 30u);
  ASSERT_EQ(log.size(), calls * common::kCallerLogRecordSize);

  scripted::Host host;
  host.User().SetScreenLength(200);
  host.User().SetDateFormat(1);
  host.WriteBoardFile("BINLOG.CV", log);
  logview_fixture::Script(host, logview_fixture::Answers{}, false);
  ASSERT_EQ(host.Run(LogviewMain, {"C:\\BBS\\LOGVIEW", "BREV"}), 0);
  EXPECT_EQ(logview_fixture::ShownRecords(host.AllText()).size(), calls);
  // The call runs past midnight: 23:50 to 00:20 gives 30. The literal is split after \x02 because
  // the hex escape would otherwise take in the digits of the date.
  EXPECT_NE(host.AllText().find("\x02" "25/12/95 23:50 00:20 \x05 30 \x07 1 \x01 Local "),
            std::string::npos);
}

// The loadable module, started by name the way a host starts it, purging the sample log's
// local calls.
TEST(SampleLog, LoadedModulePurgesTheLocalCalls) {
  const std::string log = caller_log_fixture::ReadFile(SAMPLE_BINLOG);
  std::size_t local = 0;
  for (std::size_t at = 0; at + common::kCallerLogRecordSize <= log.size();
       at += common::kCallerLogRecordSize) {
    common::CallerLogRecord r;
    std::memcpy(r.bytes.data(), log.data() + at, r.bytes.size());
    if (r.baud() == 0) ++local;
  }
  // Without a local call the purge would have nothing to remove and the test would prove nothing.
  ASSERT_GT(local, 0u);
  const std::size_t total = log.size() / common::kCallerLogRecordSize;

  scripted::Host host;
  host.WriteBoardFile("BINLOG.CV", log);
  logview_fixture::Script(host, logview_fixture::Answers{.logins = 'L'}, true);
  hostkit::ModuleLoader loader(MODULE_DIR);
  const hostkit::LoadResult run = loader.Run("logview pack", host, host.Data());
  ASSERT_TRUE(run.ran()) << run.error;
  EXPECT_EQ(run.result, 0);
  // The leading \n\x07 ties the match to the whole number, so 25 is not found inside 125.
  EXPECT_NE(host.AllText().find("\n\x07" + std::to_string(total - local) + " records retained.\n"),
            std::string::npos);
  // A missing log reads as empty and fails the size check whenever records were to stay.
  const auto after = host.ReadBoardFile("BINLOG.CV").value_or("");
  ASSERT_EQ(after.size(), (total - local) * common::kCallerLogRecordSize);
  // The size check above makes the length a whole number of records, so no copy reads past the
  // end.
  for (std::size_t at = 0; at < after.size(); at += common::kCallerLogRecordSize) {
    common::CallerLogRecord r;
    std::memcpy(r.bytes.data(), after.data() + at, r.bytes.size());
    EXPECT_NE(r.baud(), 0u);
  }
  EXPECT_EQ(host.Problems(), "");
}

}  // namespace
