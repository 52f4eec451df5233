#include "common/caller_log_lock.h"

#include <cerrno>
#include <thread>

namespace common {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kRetry = std::chrono::milliseconds(1);
constexpr std::uint64_t kRecord = kCallerLogRecordSize;

// Opens a file by `open`, trying again while a sharing-mode lock refuses it (EACCES), until
// `deadline`.
template <typename OpenFn>
dos::File OpenWaiting(dos::FileSystem& fs, Clock::time_point deadline, OpenFn open) {
  for (;;) {
    fs.Refresh();  // another program may have made the file since the folder was read
    dos::File file = open();
    if (file.ok() || file.error() != EACCES || Clock::now() >= deadline) return file;
    std::this_thread::sleep_for(kRetry);
  }
}

// Writes `bytes` (whole records) at the end of `file`, on the first record boundary at or after
// the last whole record: a partial record at the end is written over. Returns 0 or the errno.
int WriteRecordsAtEnd(dos::File& file, const std::uint8_t* bytes, std::size_t size) {
  const std::int64_t length = file.Length();
  if (length < 0) return errno != 0 ? errno : EIO;
  const std::uint64_t offset = static_cast<std::uint64_t>(length) / kRecord * kRecord;
  if (file.WriteAt(offset, bytes, size) != static_cast<long>(size)) return file.error();
  return 0;
}

// Carries the records of the pending file into `log`, whose append lock the caller holds, and
// empties the pending file. A pending file that another handle is writing right now is left for
// the next append. Returns the records carried.
std::int64_t CarryPending(dos::FileSystem& fs, std::string_view logPath, dos::File& log) {
  dos::File pending = fs.Open(CallerLogPendingPath(logPath), dos::Access::ReadWrite,
                              dos::Share::Exclusive);
  if (!pending.ok()) return 0;
  std::string bytes;
  if (!pending.ReadToEnd(bytes)) return 0;
  const std::size_t whole = bytes.size() / kRecord * kRecord;
  if (whole == 0) return 0;
  if (WriteRecordsAtEnd(log, reinterpret_cast<const std::uint8_t*>(bytes.data()), whole) != 0)
    return 0;  // they stay pending; none of them counts as carried
  // Emptied, not removed: a writer waiting for the pending file may already have it open, and
  // its record must not go into a file that no longer has a name.
  (void)pending.SetLength(0);
  return static_cast<std::int64_t>(whole / kRecord);
}

// Puts the record in the pending file, made when missing. Returns 0 or the errno.
int KeepPending(dos::FileSystem& fs, std::string_view logPath, const CallerLogRecord& record,
                Clock::time_point deadline) {
  const std::string path = CallerLogPendingPath(logPath);
  dos::File pending =
      OpenWaiting(fs, deadline, [&] { return fs.OpenOrMake(path, dos::Share::Exclusive); });
  if (!pending.ok()) return pending.error();
  if (int e = WriteRecordsAtEnd(pending, record.bytes.data(), record.bytes.size())) return e;
  if (!pending.Sync() || !pending.Close()) return pending.error();
  return 0;
}

}  // namespace

int LockCallerLogForAppend(dos::File& log, std::chrono::milliseconds wait) {
  const auto deadline = Clock::now() + wait;
  for (;;) {
    const int e = log.TryLockRange(0, kCallerLogAppendLockLength);
    if (e != EACCES) return e;
    if (Clock::now() >= deadline) return ETIMEDOUT;
    std::this_thread::sleep_for(kRetry);
  }
}

void UnlockCallerLogForAppend(dos::File& log) { log.UnlockRange(0, kCallerLogAppendLockLength); }

std::string CallerLogPendingPath(std::string_view logPath) {
  const std::size_t separator = logPath.find_last_of("\\/");
  const std::size_t nameStart = separator == std::string_view::npos ? 0 : separator + 1;
  const std::size_t dot = logPath.rfind('.');
  std::string path(dot != std::string_view::npos && dot >= nameStart ? logPath.substr(0, dot)
                                                                     : logPath);
  path += ".PND";
  return path;
}

AppendResult AppendCallerLogRecord(dos::FileSystem& fs, std::string_view logPath,
                                   const CallerLogRecord& record, std::chrono::milliseconds wait) {
  const auto deadline = Clock::now() + wait;
  AppendResult result;
  dos::File log = OpenWaiting(fs, deadline, [&] {
    return fs.OpenOrMake(logPath, dos::Share::DenyNone);
  });
  int why = log.ok() ? 0 : log.error();
  if (why == 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    why = LockCallerLogForAppend(log, std::max(left, std::chrono::milliseconds(0)));
  }
  if (why == 0) {
    result.carried = CarryPending(fs, logPath, log);
    why = WriteRecordsAtEnd(log, record.bytes.data(), record.bytes.size());
    if (why == 0) {
      UnlockCallerLogForAppend(log);
      if (!log.Close()) {
        // The record was written; whether it reached the disk, the system did not say.
        result.outcome = AppendOutcome::CloseFailed;
        result.error = log.error();
      }
      return result;
    }
    // A failed write may leave part of a record at the end; the next append writes over it,
    // and a compaction cuts it off.
  }
  log.Close();  // lets go of the lock, if it was had
  result.error = why;
  result.outcome = KeepPending(fs, logPath, record, Clock::now() + wait) == 0
                       ? AppendOutcome::Pending
                       : AppendOutcome::Failed;
  return result;
}

std::string CallerLogErrorText(int error) {
  if (error == ETIMEDOUT) return "another program held its lock for too long";
  return dos::ErrorText(error);
}

std::string DescribeAppendFailure(std::string_view logPath, const AppendResult& result) {
  const std::string reason = CallerLogErrorText(result.error);
  std::string text;
  switch (result.outcome) {
    case AppendOutcome::Appended:
      return text;
    case AppendOutcome::Pending:
      text = "can't append to " + std::string(logPath) + " (" + reason +
             "); the call's record is kept in " + CallerLogPendingPath(logPath) +
             " and goes into the log with the next call";
      return text;
    case AppendOutcome::Failed:
      text = "can't append to " + std::string(logPath) + " (" + reason +
             "), nor keep the call's record in " + CallerLogPendingPath(logPath);
      return text;
    case AppendOutcome::CloseFailed:
      text = "the call's record was written to " + std::string(logPath) +
             ", but closing it failed (" + reason + ")";
      return text;
  }
  return text;
}

}  // namespace common
