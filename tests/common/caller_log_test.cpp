#include "common/caller_log.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/caller_log_fixture.h"
#include "tests/support/board/temp_dir.h"
#include "tests/support/faults/fault_injector.h"

namespace {

using common::CallerLogRecord;
using common::CallerLogView;
using common::CompactOptions;
using common::CompactOutcome;
using common::SlotWrite;
using caller_log_fixture::Bytes;
using caller_log_fixture::ReadFile;
using caller_log_fixture::Record;
using caller_log_fixture::WriteFile;

TEST(CallerLogRecord, FieldsStandAtTheirOffsetsLittleEndian) {
  std::array<std::uint8_t, 200> golden{};
  golden[0] = 31;
  golden[1] = 12;
  golden[2] = 99;
  golden[3] = 23;
  golden[4] = 59;
  golden[6] = 1;
  golden[7] = 2;
  std::memcpy(&golden[9], "John Doe", 9);
  const std::uint8_t baud[] = {0x60, 0x09, 0x00, 0x00};  // 2400
  std::memcpy(&golden[97], baud, 4);
  golden[101] = 0x01;  // line 257
  golden[102] = 0x01;
  const std::uint8_t down[] = {0x78, 0x56, 0x34, 0x12};
  std::memcpy(&golden[103], down, 4);
  const std::uint8_t up[] = {0x01, 0x00, 0x00, 0x80};
  std::memcpy(&golden[107], up, 4);
  golden[111] = 0xFE;  // -2
  golden[112] = 0xFF;

  CallerLogRecord built;
  built.setDate(31, 12, 99);
  built.setLogin(23, 59);
  built.setLogoff(1, 2);
  built.setUserName("John Doe");
  built.setBaud(2400);
  built.setLine(257);
  built.setDownloadK(0x12345678);
  built.setUploadK(0x80000001);
  built.setYl(-2);
  EXPECT_EQ(built.bytes, golden);

  CallerLogRecord read;
  read.bytes = golden;
  EXPECT_EQ(read.day(), 31);
  EXPECT_EQ(read.month(), 12);
  EXPECT_EQ(read.year(), 99);
  EXPECT_EQ(read.loginHour(), 23);
  EXPECT_EQ(read.loginMinute(), 59);
  EXPECT_EQ(read.logoffHour(), 1);
  EXPECT_EQ(read.logoffMinute(), 2);
  EXPECT_EQ(read.userName(), "John Doe");
  EXPECT_EQ(read.baud(), 2400u);
  EXPECT_EQ(read.line(), 257);
  EXPECT_EQ(read.line() & 0xFF, 1);
  EXPECT_EQ(read.downloadK(), 0x12345678u);
  EXPECT_EQ(read.uploadK(), 0x80000001u);
  EXPECT_EQ(read.yl(), -2);
}

TEST(CallerLogRecord, NameWithoutTerminatorStopsAtItsField) {
  CallerLogRecord r;
  r.bytes.fill('A');
  EXPECT_EQ(r.userName(), std::string(88, 'A'));
  r.setUserName("Ann");  // the bytes after the NUL stay as they were
  EXPECT_EQ(r.userName(), "Ann");
  EXPECT_EQ(r.bytes[9 + 4], 'A');
}

TEST(CallerNames, CompareLettersWithoutCaseAndEverythingElseExactly) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"JOHN DOE", "John Doe", true},
      {"john doe", "John Doe", true},
      {"John Doe", "John Doe ", false},
      {"John Doe", " John Doe", false},
      {"[x]", "{x}", false},            // 0x5B/0x7B differ only in bit 5 but are not letters
      {"\x84Ola", "\x8EOla", false},    // code page 437 letters outside A to Z are exact
      {"@", "`", false},
      {"", "", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(common::CallerNamesEqual(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(common::FoldCallerName(c.a) == common::FoldCallerName(c.b), c.equal)
        << c.a << " / " << c.b;
  }
}

TEST(CallerLogPath, IsTheSystemDirectoryFollowedByTheName) {
  EXPECT_EQ(common::CallerLogPath("C:\\BBS\\"), "C:\\BBS\\BINLOG.CV");
  EXPECT_EQ(common::CallerLogPath(""), "BINLOG.CV");
}

// A temporary directory holding one log file.
class CallerLogFile : public ::testing::Test {
 protected:
  void SetUp() override { path_ = dir_.Join("BINLOG.CV"); }

  dos::File Open(dos::Access access) {
    dos::File f = fs_.Open(path_, access, dos::Share::DenyNone);
    EXPECT_TRUE(f.ok());
    return f;
  }

  testsupport::TempDir dir_{"callerlog"};
  std::string path_;
  dos::FileSystem fs_;
};

TEST_F(CallerLogFile, CountIgnoresAPartialRecordAndReadTellsShortReads) {
  const auto log = Bytes({Record("A", 1), Record("B", 2)}) + std::string(50, 'x');
  WriteFile(path_, log);
  dos::File f = Open(dos::Access::Read);
  EXPECT_EQ(common::CountCallerLogRecords(f), 2);

  CallerLogRecord r;
  EXPECT_EQ(common::ReadCallerLogRecord(f, 1, r), common::ReadRecordResult::Ok);
  EXPECT_EQ(r.bytes, Record("B", 2).bytes);
  EXPECT_EQ(common::ReadCallerLogRecord(f, 2, r), common::ReadRecordResult::ShortRead);
  EXPECT_EQ(common::ReadCallerLogRecord(f, -1, r), common::ReadRecordResult::SeekFailed);
}

// Records named "DROP" (in any case) go; the rest stay.
bool KeepAllButDrop(const CallerLogView& v) { return !common::CallerNamesEqual(v.userName(), "DROP"); }

TEST_F(CallerLogFile, CompactionKeepsTheOthersInOrderAcrossBlockSizesAndSlotChoices) {
  std::vector<CallerLogRecord> all, kept;
  for (unsigned i = 0; i < 23; ++i) {
    bool drop = i == 0 || i == 4 || i == 5 || i == 11 || i == 22;
    all.push_back(Record(drop ? (i % 2 ? "drop" : "DROP") : "Keeper " + std::to_string(i), i));
    if (!drop) kept.push_back(all.back());
  }
  for (SlotWrite mode : {SlotWrite::SkipWhenInPlace, SlotWrite::Always}) {
    for (std::size_t block : {1u, 3u, 7u, 0u}) {
      WriteFile(path_, Bytes(all) + "partial");
      dos::File reader = Open(dos::Access::Read);
      dos::File writer = Open(dos::Access::ReadWrite);
      CompactOptions options;
      options.slotWrite = mode;
      options.blockRecords = block;
      auto result = common::CompactCallerLog(reader, writer, KeepAllButDrop, options);
      EXPECT_EQ(result.outcome, CompactOutcome::Ok);
      EXPECT_EQ(result.kept, 18);
      EXPECT_EQ(result.removed, 5);
      EXPECT_EQ(result.examined, 23);
      EXPECT_EQ(ReadFile(path_), Bytes(kept)) << "block " << block;
    }
  }
}

TEST_F(CallerLogFile, CompactionOfAnEmptyLogLeavesItEmpty) {
  WriteFile(path_, "");
  dos::File reader = Open(dos::Access::Read);
  dos::File writer = Open(dos::Access::ReadWrite);
  auto result = common::CompactCallerLog(reader, writer, KeepAllButDrop, {});
  EXPECT_EQ(result.outcome, CompactOutcome::Ok);
  EXPECT_EQ(result.kept, 0);
  EXPECT_EQ(ReadFile(path_), "");
}

// The writing handle's writes fail with ENOSPC and its length setting with EIO, while the
// reading handle reads the real log. The log must come out as it went in.
TEST_F(CallerLogFile, FailedWriteOrLengthSettingLeavesTheLogAsItWas) {
  const auto log = Bytes({Record("A", 1), Record("DROP", 2), Record("C", 3)}) + "tail";
  struct Case {
    const char* what;
    SlotWrite mode;
    std::vector<CallerLogRecord> records;
    CompactOutcome outcome;
    int error;
    std::int64_t kept;
  } cases[] = {
      // The first record is in its slot; the third one's write fails.
      {"dropping", SlotWrite::SkipWhenInPlace, {}, CompactOutcome::WriteFailed, ENOSPC, 1},
      // Writing every kept record fails at once.
      {"always", SlotWrite::Always, {}, CompactOutcome::WriteFailed, ENOSPC, 0},
      // Nothing to move: no write at all, but the length cannot be set.
      {"in place", SlotWrite::SkipWhenInPlace, {Record("A", 1), Record("B", 2)},
       CompactOutcome::SetLengthFailed, EIO, 2},
  };
  for (const Case& c : cases) {
    const auto before = c.records.empty() ? log : Bytes(c.records) + "tail";
    WriteFile(path_, before);
    dos::File reader = Open(dos::Access::Read);
    testsupport::FaultInjector faults;
    faults.Fail(testsupport::FileCall::Write, 1, ENOSPC, testsupport::Times::FromThenOn);
    faults.Fail(testsupport::FileCall::SetLength, 1, EIO, testsupport::Times::FromThenOn);
    dos::FileSystem faulty;
    dos::File writer = faulty.Open(path_, dos::Access::ReadWrite, dos::Share::DenyNone);
    ASSERT_TRUE(writer.ok());
    CompactOptions options;
    options.slotWrite = c.mode;
    auto result = common::CompactCallerLog(reader, writer, KeepAllButDrop, options);
    EXPECT_EQ(result.outcome, c.outcome) << c.what;
    EXPECT_EQ(result.error, c.error) << c.what;
    EXPECT_EQ(result.kept, c.kept) << c.what;
    EXPECT_EQ(ReadFile(path_), before) << c.what;
  }
}

// Gather writes that the system takes only in part go on from where they stopped, also in the
// middle of a record: the log comes out as if every write had gone through whole.
TEST_F(CallerLogFile, ShortWritesAreCarriedOnToTheEnd) {
  std::vector<CallerLogRecord> all, kept;
  for (unsigned i = 0; i < 12; ++i) {
    all.push_back(Record(i % 3 == 0 ? "DROP" : "Keeper", i));
    if (i % 3 != 0) kept.push_back(all.back());
  }
  WriteFile(path_, Bytes(all));
  dos::File reader = Open(dos::Access::Read);
  testsupport::FaultInjector faults;
  faults.Short(testsupport::FileCall::Write, 1, 250, testsupport::Times::FromThenOn);
  dos::FileSystem faulty;
  dos::File writer = faulty.Open(path_, dos::Access::ReadWrite, dos::Share::DenyNone);
  CompactOptions options;
  options.blockRecords = 5;
  auto result = common::CompactCallerLog(reader, writer, KeepAllButDrop, options);
  EXPECT_EQ(result.outcome, CompactOutcome::Ok);
  EXPECT_EQ(result.kept, 8);
  EXPECT_GT(faults.Count(testsupport::FileCall::Write), 3);  // the writes did go in pieces
  EXPECT_EQ(ReadFile(path_), Bytes(kept));
}

// A writing handle that is open for reading only cannot take the log's locks (EBADF): the pass
// ends before anything is written.
TEST_F(CallerLogFile, WritingHandleOpenForReadingOnlyLeavesTheLogAlone) {
  const auto log = Bytes({Record("DROP", 1), Record("B", 2), Record("C", 3)});
  WriteFile(path_, log);
  dos::File reader = Open(dos::Access::Read);
  dos::File writer = Open(dos::Access::Read);
  CompactOptions options;
  options.slotWrite = SlotWrite::SkipWhenInPlace;
  auto result = common::CompactCallerLog(reader, writer, KeepAllButDrop, options);
  EXPECT_EQ(result.outcome, CompactOutcome::LockFailed);
  EXPECT_EQ(result.error, EBADF);
  EXPECT_EQ(ReadFile(path_), log);
}

// The log shrinks under the pass: the records that are no longer there are read short one by
// one, each costing exactly itself, and the length comes out a whole number of kept records.
TEST_F(CallerLogFile, ShortReadsCostOneRecordEach) {
  std::vector<CallerLogRecord> all;
  for (unsigned i = 0; i < 8; ++i) all.push_back(Record("Keeper", i));
  WriteFile(path_, Bytes(all));
  dos::File reader = Open(dos::Access::Read);
  dos::File writer = Open(dos::Access::ReadWrite);
  std::vector<std::int64_t> shortReads;
  CompactOptions options;
  options.slotWrite = SlotWrite::SkipWhenInPlace;
  options.blockRecords = 4;
  options.readFailed = [&](std::int64_t i) { shortReads.push_back(i); };
  options.seekFailed = [&](std::int64_t) { ADD_FAILURE() << "no seek failure expected"; };
  options.afterRecord = [&](std::int64_t i) {
    if (i == 1) {  // cut the log in the middle of record 5, after the first block was read
      ASSERT_EQ(::truncate(path_.c_str(), 5 * 200 + 60), 0);
    }
  };
  auto result = common::CompactCallerLog(reader, writer, [](const CallerLogView&) { return true; },
                                         options);
  EXPECT_EQ(result.outcome, CompactOutcome::Ok);
  EXPECT_EQ(shortReads, (std::vector<std::int64_t>{5, 6, 7}));
  EXPECT_EQ(result.lost, 3);
  EXPECT_EQ(result.kept, 5);
  EXPECT_EQ(ReadFile(path_), Bytes({all.begin(), all.begin() + 5}));
}

// Records that arrive during the pass, and in the gap before the final step, are filtered and
// carried down behind the kept ones; only a partial record is cut off.
TEST_F(CallerLogFile, RecordsAppendedDuringThePassAreKeptAndFiltered) {
  const std::vector<CallerLogRecord> counted = {Record("A", 1), Record("DROP", 2), Record("C", 3)};
  const std::vector<CallerLogRecord> firstWave = {Record("D", 4), Record("drop", 5)};
  const std::vector<CallerLogRecord> secondWave = {Record("F", 6)};
  for (SlotWrite mode : {SlotWrite::SkipWhenInPlace, SlotWrite::Always}) {
    WriteFile(path_, Bytes(counted));
    dos::File reader = Open(dos::Access::Read);
    dos::File writer = Open(dos::Access::ReadWrite);
    CompactOptions options;
    options.slotWrite = mode;
    options.blockRecords = 2;
    options.afterRecord = [&](std::int64_t i) {
      if (i == 1) caller_log_fixture::AppendFile(path_, Bytes(firstWave));
    };
    // After the last look of an unlocked pass, a second wave arrives with half a record.
    options.beforeFinalStep = [&] {
      caller_log_fixture::AppendFile(path_, Bytes(secondWave) + std::string(90, 'h'));
    };
    auto result = common::CompactCallerLog(reader, writer, KeepAllButDrop, options);
    EXPECT_EQ(result.outcome, CompactOutcome::Ok);
    EXPECT_EQ(result.appended, 3);
    EXPECT_EQ(result.removed, 2);
    EXPECT_EQ(result.kept, 4);
    EXPECT_EQ(ReadFile(path_), Bytes({counted[0], counted[2], firstWave[0], secondWave[0]}));
  }
}

}  // namespace
