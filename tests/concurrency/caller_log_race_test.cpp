// Calls that end while a compaction runs: appender processes (the stand-in host's append code
// and a plain O_APPEND writer, both by the lock protocol) append to a log of 200,000 records
// while morrick and then LOGVIEW's PACK (or the other way round) compact it, with random pauses
// everywhere. Afterwards every appended record is there unless it names a removed caller, every
// original record that was to stay is there in its order, and none is doubled or torn.
//
// Three rounds in the suite; CORVANE_RACE_ROUNDS=200 build/tests/caller_log_race_test runs a
// longer one, and CORVANE_RACE_SEED repeats a round's timing choices.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "modules/logview/logview.h"
#include "scripted_host.h"
#include "tests/concurrency/race_records.h"
#include "tests/support/board/run_program.h"
#include "tests/support/board/temp_dir.h"

namespace {

constexpr std::uint32_t kLogRecords = 200000;

int EnvNumber(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::atoi(value) : fallback;
}

logview::Selection PackSelection() {
  logview::Selection selection;
  selection.SetName(race::kRemovedByPack);
  selection.Add(logview::FilterTest::Name, 1, 0);
  return selection;
}

int PackMain(int, char**) {
  logview::Purge(logview::LogPath(), PackSelection());
  return 0;
}

std::string OriginalLog() {
  std::string bytes;
  bytes.reserve(std::size_t{kLogRecords} * common::kCallerLogRecordSize);
  for (std::uint32_t n = 0; n < kLogRecords; ++n) {
    const auto r = race::Original(n);
    bytes.append(reinterpret_cast<const char*>(r.bytes.data()), r.bytes.size());
  }
  return bytes;
}

struct Appender {
  const char* mode;
  unsigned id;
  std::thread thread;
  testsupport::RunResult result;
};

// Checks the compacted log; returns the records found of each source.
void CheckLog(const std::string& log, const std::map<unsigned, std::uint32_t>& appendedBy) {
  ASSERT_EQ(log.size() % common::kCallerLogRecordSize, 0u);
  std::map<std::uint32_t, std::vector<std::uint32_t>> found;  // source -> numbers, in file order
  for (std::size_t at = 0; at < log.size(); at += common::kCallerLogRecordSize) {
    common::CallerLogRecord r;
    std::memcpy(r.bytes.data(), log.data() + at, r.bytes.size());
    const std::uint32_t source = r.uploadK(), number = r.downloadK();
    ASSERT_TRUE(source == 0 || appendedBy.count(source)) << "record " << at / 200 << " is torn";
    ASSERT_EQ(r.bytes, race::Make(source, number).bytes) << "record " << at / 200 << " is torn";
    found[source].push_back(number);
  }
  // The original records: exactly those not removed, in their order.
  std::vector<std::uint32_t> expected;
  for (std::uint32_t n = 0; n < kLogRecords; ++n)
    if (!race::Removed(race::Original(n))) expected.push_back(n);
  EXPECT_EQ(found[0], expected) << "original records lost, doubled or moved";
  // Each appender's records: in its order, none twice, none missing unless removed.
  for (const auto& [id, count] : appendedBy) {
    const std::vector<std::uint32_t>& numbers = found[id];
    for (std::size_t i = 1; i < numbers.size(); ++i)
      ASSERT_LT(numbers[i - 1], numbers[i]) << "appender " << id << ": doubled or out of order";
    std::size_t next = 0;
    for (std::uint32_t n = 0; n < count; ++n) {
      if (next < numbers.size() && numbers[next] == n) {
        ++next;
      } else {
        EXPECT_TRUE(race::Removed(race::Appended(id, n)))
            << "appender " << id << ": record " << n << " of " << count << " lost";
      }
    }
    EXPECT_EQ(next, numbers.size()) << "appender " << id << ": records it never appended";
  }
}

TEST(CallerLogRace, AppendsDuringMorrickAndPackAreNeitherLostDoubledNorTorn) {
  const int rounds = EnvNumber("CORVANE_RACE_ROUNDS", 3);
  const unsigned seed =
      static_cast<unsigned>(EnvNumber("CORVANE_RACE_SEED", static_cast<int>(std::random_device{}())));
  std::printf("seed %u (CORVANE_RACE_SEED repeats it)\n", seed);
  std::mt19937 random(seed);
  auto pause = [&random](int maxMs) {
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int>(0, maxMs * 1000)(random)));
  };
  const std::string original = OriginalLog();
  std::uint64_t totalAppended = 0;

  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round) + ", seed " + std::to_string(seed));
    scripted::Host host;
    host.WriteBoardFile("BINLOG.CV", original);
    const std::string log = host.BoardDir() + "BINLOG.CV";
    testsupport::TempDir work("caller-log-race");
    std::filesystem::copy_file(MORRICK_BINARY, work.Join("morrick"));
    std::filesystem::permissions(work.Join("morrick"), std::filesystem::perms::owner_all);
    work.Write("morrick.INI", std::string(race::kStrippedByMorrick) + "\r\n");
    const std::string stop = work.Join("stop");

    std::vector<Appender> appenders;
    appenders.reserve(4);
    for (unsigned id = 1; id <= 4; ++id) appenders.push_back({id % 2 ? "host" : "plain", id, {}, {}});
    for (Appender& a : appenders) {
      const std::string appenderSeed = std::to_string(random());
      a.thread = std::thread([&a, &log, &stop, appenderSeed] {
        a.result = testsupport::RunProgram(APPENDER_BINARY,
                                           {a.mode, log, std::to_string(a.id), stop, appenderSeed});
      });
    }

    const bool morrickFirst = random() % 2 == 0;
    for (int step = 0; step < 2; ++step) {
      pause(40);
      if ((step == 0) == morrickFirst) {
        const auto run = testsupport::RunProgram(work.Join("morrick"), {}, {},
                                                 {{"CORVANE", host.BoardDir()}});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
      } else {
        ASSERT_EQ(host.Run(PackMain, {"C:\\BBS\\LOGVIEW", "PACK"}), 0);
        EXPECT_NE(host.AllText().find("records retained."), std::string::npos) << host.AllText();
      }
    }
    pause(40);
    std::ofstream(stop).put('x');
    std::map<unsigned, std::uint32_t> appendedBy;
    for (Appender& a : appenders) {
      a.thread.join();
      EXPECT_EQ(a.result.exitCode, 0) << a.mode << " appender " << a.id << ": " << a.result.err;
      appendedBy[a.id] = static_cast<std::uint32_t>(std::strtoul(a.result.out.c_str(), nullptr, 10));
      totalAppended += appendedBy[a.id];
    }
    CheckLog(*host.ReadBoardFile("BINLOG.CV"), appendedBy);
    if (HasFailure()) break;
  }
  std::printf("%d rounds, %llu records appended\n", rounds,
              static_cast<unsigned long long>(totalAppended));
}

}  // namespace
