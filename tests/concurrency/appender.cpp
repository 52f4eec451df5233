// A caller-log appender for the concurrency test: one node's calls ending one after another.
//
//   caller-log-appender host|plain LOG ID STOPFILE SEED
//
// "host" appends through the append that the stand-in host calls when a call ends
// (common/caller_log_lock.h); "plain" is a writer of its own that
// follows the lock protocol: open with O_APPEND, wait for the append lock (F_OFD_SETLKW on bytes
// 0 to 2^62-1), one write of the record, close. It appends records until STOPFILE exists (or
// for at most 60 seconds), with a random pause of up to 3 ms between them, and prints the number
// of records it appended. Exit code 0 when every append went into the log.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>

#include "common/caller_log_lock.h"
#include "tests/concurrency/race_records.h"

namespace {

bool PlainAppend(const char* path, const common::CallerLogRecord& record) {
  const int fd = ::open(path, O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = static_cast<off_t>(common::kCallerLogAppendLockLength);
  bool ok = ::fcntl(fd, F_OFD_SETLKW, &lock) == 0 &&
            ::write(fd, record.bytes.data(), record.bytes.size()) ==
                static_cast<ssize_t>(record.bytes.size());
  return ::close(fd) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fputs("usage: caller-log-appender host|plain LOG ID STOPFILE SEED\n", stderr);
    return 2;
  }
  const bool host = std::strcmp(argv[1], "host") == 0;
  const char* log = argv[2];
  const auto id = static_cast<unsigned>(std::atoi(argv[3]));
  const char* stop = argv[4];
  std::mt19937 random(static_cast<unsigned>(std::strtoul(argv[5], nullptr, 10)));
  std::uniform_int_distribution<int> pause(0, 3000);

  dos::FileSystem fs;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  unsigned appended = 0;
  int status = 0;
  while (::access(stop, F_OK) != 0 && std::chrono::steady_clock::now() < deadline) {
    const common::CallerLogRecord record = race::Appended(id, appended);
    bool ok;
    if (host) {
      const common::AppendResult result = common::AppendCallerLogRecord(fs, log, record);
      ok = result.outcome == common::AppendOutcome::Appended;
      if (!ok) std::fprintf(stderr, "%s\n", common::DescribeAppendFailure(log, result).c_str());
    } else {
      ok = PlainAppend(log, record);
      if (!ok) std::fprintf(stderr, "plain append %u failed: %s\n", appended, std::strerror(errno));
    }
    if (!ok) {
      status = 1;
      break;
    }
    ++appended;
    std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
  }
  std::printf("%u\n", appended);
  return status;
}
