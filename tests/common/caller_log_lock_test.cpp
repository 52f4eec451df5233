// The caller log's lock protocol: appends that wait, are kept when they cannot wait any longer
// and are carried in later; compactions that shut appends out of their final step only, and
// that refuse to run two at once.
#include "common/caller_log_lock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/caller_log_fixture.h"
#include "tests/support/board/temp_dir.h"

namespace {

using caller_log_fixture::Bytes;
using caller_log_fixture::ReadFile;
using caller_log_fixture::Record;
using caller_log_fixture::WriteFile;
using common::AppendOutcome;
using common::CallerLogView;
using common::CompactOutcome;
using namespace std::chrono_literals;

bool KeepAllButDrop(const CallerLogView& v) {
  return !common::CallerNamesEqual(v.userName(), "DROP");
}

class CallerLogLock : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.Join("BINLOG.CV");
    pending_ = dir_.Join("BINLOG.PND");
  }

  dos::File Open(dos::Access access) {
    dos::File f = fs_.Open(path_, access, dos::Share::DenyNone);
    EXPECT_TRUE(f.ok());
    return f;
  }

  testsupport::TempDir dir_{"callerloglock"};
  std::string path_;
  std::string pending_;
  dos::FileSystem fs_;
};

TEST(CallerLogPendingPath, TakesTheExtensionOfTheFileNameOnly) {
  EXPECT_EQ(common::CallerLogPendingPath("C:\\BBS\\BINLOG.CV"), "C:\\BBS\\BINLOG.PND");
  EXPECT_EQ(common::CallerLogPendingPath("/tmp/tmp.X/board/BINLOG"), "/tmp/tmp.X/board/BINLOG.PND");
  EXPECT_EQ(common::CallerLogPendingPath("BINLOG.CV"), "BINLOG.PND");
}

// An append made while another handle holds the append lock waits for it when it is let go in
// time; when it is not, the record goes to the pending file, the log is untouched, and the next
// append carries the pending record in ahead of its own.
TEST_F(CallerLogLock, AppendWaitsThenKeepsItsRecordPendingUntilTheNextAppend) {
  const auto first = Record("Ann", 1), second = Record("Bob", 2), third = Record("Cy", 3);
  WriteFile(path_, Bytes({first}) + std::string(70, 'x'));  // a partial record at the end
  dos::File holder = Open(dos::Access::ReadWrite);
  ASSERT_EQ(common::LockCallerLogForAppend(holder, 0ms), 0);

  std::thread release([&] {
    std::this_thread::sleep_for(50ms);
    common::UnlockCallerLogForAppend(holder);
  });
  auto result = common::AppendCallerLogRecord(fs_, path_, second, 5000ms);
  release.join();
  EXPECT_EQ(result.outcome, AppendOutcome::Appended);
  EXPECT_EQ(ReadFile(path_), Bytes({first, second}));

  ASSERT_EQ(common::LockCallerLogForAppend(holder, 0ms), 0);
  result = common::AppendCallerLogRecord(fs_, path_, third, 30ms);
  EXPECT_EQ(result.outcome, AppendOutcome::Pending);
  EXPECT_EQ(result.error, ETIMEDOUT);
  EXPECT_EQ(common::DescribeAppendFailure(path_, result),
            "can't append to " + path_ + " (another program held its lock for too long); the "
            "call's record is kept in " + pending_ + " and goes into the log with the next call");
  EXPECT_EQ(ReadFile(path_), Bytes({first, second}));
  EXPECT_EQ(ReadFile(pending_), Bytes({third}));

  holder.Close();
  result = common::AppendCallerLogRecord(fs_, path_, first);
  EXPECT_EQ(result.outcome, AppendOutcome::Appended);
  EXPECT_EQ(result.carried, 1);
  EXPECT_EQ(ReadFile(path_), Bytes({first, second, third, first}));
  EXPECT_EQ(ReadFile(pending_), "");
}

TEST_F(CallerLogLock, AppendMakesAMissingLog) {
  ASSERT_EQ(common::AppendCallerLogRecord(fs_, path_, Record("Ann", 1)).outcome,
            AppendOutcome::Appended);
  EXPECT_EQ(ReadFile(path_), Bytes({Record("Ann", 1)}));
}

// An append tried during a compaction's final step waits (here: longer than it may), so it
// cannot fall between the last look at the length and the length setting; one made in the gap
// before the final step is carried down. Nothing is cut off either way.
TEST_F(CallerLogLock, CompactionShutsAppendsOutOfItsFinalStepOnly) {
  const std::vector<common::CallerLogRecord> counted = {Record("A", 1), Record("DROP", 2),
                                                        Record("C", 3)};
  const auto inGap = Record("D", 4), inFinalStep = Record("E", 5), later = Record("F", 6);
  WriteFile(path_, Bytes(counted));
  dos::File reader = Open(dos::Access::Read);
  dos::File writer = Open(dos::Access::ReadWrite);
  dos::FileSystem appenderFs;
  std::vector<AppendOutcome> outcomes;
  common::CompactOptions options;
  options.beforeFinalStep = [&] {
    outcomes.push_back(common::AppendCallerLogRecord(appenderFs, path_, inGap, 0ms).outcome);
  };
  options.afterRecord = [&](std::int64_t index) {
    if (index == 3)  // record 3 is the one appended in the gap: the final step is under way
      outcomes.push_back(common::AppendCallerLogRecord(appenderFs, path_, inFinalStep, 20ms).outcome);
  };
  auto result = common::CompactCallerLog(reader, writer, KeepAllButDrop, options);
  EXPECT_EQ(result.outcome, CompactOutcome::Ok);
  EXPECT_EQ(result.appended, 1);
  EXPECT_EQ(outcomes, (std::vector<AppendOutcome>{AppendOutcome::Appended, AppendOutcome::Pending}));
  EXPECT_EQ(ReadFile(path_), Bytes({counted[0], counted[2], inGap}));

  ASSERT_EQ(common::AppendCallerLogRecord(appenderFs, path_, later).outcome,
            AppendOutcome::Appended);
  EXPECT_EQ(ReadFile(path_), Bytes({counted[0], counted[2], inGap, inFinalStep, later}));
}

// A second compaction while one runs is refused before it touches anything; a compaction that
// cannot have the append lock in time ends without cutting the log.
TEST_F(CallerLogLock, SecondCompactionIsRefusedAndALockTimeOutCutsNothing) {
  const std::string log = Bytes({Record("DROP", 1), Record("B", 2), Record("C", 3)});
  WriteFile(path_, log);
  dos::File reader = Open(dos::Access::Read);
  dos::File writer = Open(dos::Access::ReadWrite);
  common::CompactResult inner;
  common::CompactOptions options;
  options.afterRecord = [&](std::int64_t index) {
    if (index != 0) return;
    dos::File reader2 = Open(dos::Access::Read);
    dos::File writer2 = Open(dos::Access::ReadWrite);
    inner = common::CompactCallerLog(reader2, writer2, KeepAllButDrop, {});
  };
  auto result = common::CompactCallerLog(reader, writer, KeepAllButDrop, options);
  EXPECT_EQ(inner.outcome, CompactOutcome::Busy);
  EXPECT_EQ(inner.examined, 0);
  EXPECT_EQ(result.outcome, CompactOutcome::Ok);
  EXPECT_EQ(ReadFile(path_), log.substr(200));

  WriteFile(path_, log);
  dos::File holder = Open(dos::Access::ReadWrite);
  common::CompactOptions waitShort;
  waitShort.lockWait = 20ms;
  waitShort.beforeFinalStep = [&] { ASSERT_EQ(common::LockCallerLogForAppend(holder, 0ms), 0); };
  result = common::CompactCallerLog(reader, writer, KeepAllButDrop, waitShort);
  EXPECT_EQ(result.outcome, CompactOutcome::LockFailed);
  EXPECT_EQ(result.error, ETIMEDOUT);
  EXPECT_EQ(ReadFile(path_).size(), log.size());  // B and C moved down, nothing cut
  // The pass let go of its pass lock: the next one runs.
  holder.Close();
  EXPECT_EQ(common::CompactCallerLog(reader, writer, KeepAllButDrop, {}).outcome,
            CompactOutcome::Ok);
}

}  // namespace
