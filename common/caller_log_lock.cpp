#include "common/caller_log_lock.h"

#include <cerrno>
#include <cstdio>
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
  if (file.WriteAt(offset, bytes, size) != static_cast<long>(size)) {
    // No part of a record stays behind: the file is set back to its last whole record.
    const int error = file.error();
    (void)file.SetLength(offset);
    return error != 0 ? error : EIO;
  }
  return 0;
}

// Whether a reserve file's bytes hold a record (a reservation is all zeros).
bool HoldsRecord(std::string_view bytes) {
  return bytes.size() >= kRecord &&
         bytes.substr(0, kRecord).find_first_not_of('\0') != std::string_view::npos;
}

// Carries the whole records of the pending file, open exclusively, into `log`, whose append lock
// the caller holds, and empties the pending file. Returns the records carried.
std::int64_t CarryPendingFrom(dos::File& pending, dos::File& log) {
  std::string bytes;
  if (pending.SeekTo(0) != 0 || !pending.ReadToEnd(bytes)) return 0;
  const std::size_t whole = bytes.size() / kRecord * kRecord;
  if (whole == 0) return 0;
  if (WriteRecordsAtEnd(log, reinterpret_cast<const std::uint8_t*>(bytes.data()), whole) != 0)
    return 0;  // they stay pending; none of them counts as carried
  // Emptied, not removed: a writer waiting for the pending file may already have it open, and
  // its record must not go into a file that no longer has a name.
  (void)pending.SetLength(0);
  return static_cast<std::int64_t>(whole / kRecord);
}

// Carries the records of the pending file into `log`. A pending file that another handle is
// writing right now is left (the drain after the call waits for it).
std::int64_t CarryPending(dos::FileSystem& fs, std::string_view logPath, dos::File& log) {
  dos::File pending = fs.Open(CallerLogPendingPath(logPath), dos::Access::ReadWrite,
                              dos::Share::Exclusive);
  if (!pending.ok()) return 0;
  return CarryPendingFrom(pending, log);
}

// Carries the record of a reserve file, if it holds one, into `log` (append lock held), and
// makes it a reservation again: zeros over the same bytes, so that its room stays allocated.
std::int64_t CarryReserve(dos::FileSystem& fs, std::string_view reservePath, dos::File& log) {
  if (reservePath.empty()) return 0;
  dos::File reserve = fs.Open(reservePath, dos::Access::ReadWrite, dos::Share::Exclusive);
  if (!reserve.ok()) return 0;
  std::string bytes(kRecord, '\0');
  if (reserve.ReadAt(0, bytes.data(), kRecord) != static_cast<long>(kRecord) || !HoldsRecord(bytes))
    return 0;
  if (WriteRecordsAtEnd(log, reinterpret_cast<const std::uint8_t*>(bytes.data()), kRecord) != 0)
    return 0;
  const std::string zeros(kRecord, '\0');
  (void)reserve.WriteAt(0, zeros.data(), kRecord);
  (void)reserve.Sync();
  return 1;
}

// Writes the record over the reservation of a reserve file (room allocated in advance, so this
// needs no new room on the disk). Returns 0 or the errno.
int KeepInReserve(dos::FileSystem& fs, std::string_view reservePath, const CallerLogRecord& record) {
  if (reservePath.empty()) return ENOENT;
  dos::File reserve = fs.Open(reservePath, dos::Access::ReadWrite, dos::Share::Exclusive);
  if (!reserve.ok()) return reserve.error();
  std::string bytes(kRecord, '\0');
  if (reserve.ReadAt(0, bytes.data(), kRecord) != static_cast<long>(kRecord)) return ENOSPC;
  if (HoldsRecord(bytes)) return EEXIST;  // an earlier call's record still waits there
  if (reserve.WriteAt(0, record.bytes.data(), kRecord) != static_cast<long>(kRecord))
    return reserve.error();
  if (!reserve.Sync() || !reserve.Close()) return reserve.error();
  return 0;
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

std::string CallerLogReservePath(std::string_view logPath, unsigned node) {
  std::string path = CallerLogPendingPath(logPath);
  char extension[8];
  std::snprintf(extension, sizeof extension, "R%02X", node & 0xFFu);
  path.replace(path.size() - 3, 3, extension);
  return path;
}

int ReserveCallerLogRoom(dos::FileSystem& fs, std::string_view reservePath) {
  fs.Refresh();
  dos::File reserve = fs.OpenOrMake(reservePath, dos::Share::Exclusive);
  if (!reserve.ok()) return reserve.error();
  const std::int64_t length = reserve.Length();
  if (length < 0) return reserve.error() != 0 ? reserve.error() : EIO;
  if (length >= static_cast<std::int64_t>(kRecord)) return 0;  // a reservation, or a record
  const std::string zeros(kRecord, '\0');
  if (reserve.WriteAt(0, zeros.data(), kRecord) != static_cast<long>(kRecord)) {
    const int error = reserve.error();
    (void)reserve.SetLength(0);
    return error != 0 ? error : EIO;
  }
  if (!reserve.Sync() || !reserve.Close()) return reserve.error();
  return 0;
}

std::int64_t DrainCallerLogPending(dos::FileSystem& fs, std::string_view logPath,
                                   std::span<const std::string> reservePaths,
                                   std::chrono::milliseconds wait) {
  const auto deadline = Clock::now() + wait;
  std::int64_t carried = 0;
  // The pending file first, waiting while another handle writes to it; nothing to do (and the
  // log is not touched) when it is missing or empty.
  dos::File pending = OpenWaiting(fs, deadline, [&] {
    return fs.Open(CallerLogPendingPath(logPath), dos::Access::ReadWrite, dos::Share::Exclusive);
  });
  const std::int64_t pendingLength = pending.ok() ? pending.Length() : 0;
  bool reserved = false;
  for (const std::string& path : reservePaths) {
    std::string bytes(kRecord, '\0');
    dos::File reserve = fs.Open(path, dos::Access::Read, dos::Share::DenyNone);
    reserved = reserved || (reserve.ok() && reserve.ReadAt(0, bytes.data(), kRecord) ==
                                                static_cast<long>(kRecord) &&
                            HoldsRecord(bytes));
  }
  if (pendingLength < static_cast<std::int64_t>(kRecord) && !reserved) return 0;
  dos::File log = OpenWaiting(fs, deadline, [&] {
    return fs.OpenOrMake(logPath, dos::Share::DenyNone);
  });
  if (!log.ok()) return 0;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  if (LockCallerLogForAppend(log, std::max(left, std::chrono::milliseconds(0))) != 0) return 0;
  if (pending.ok()) carried += CarryPendingFrom(pending, log);
  for (const std::string& path : reservePaths) carried += CarryReserve(fs, path, log);
  UnlockCallerLogForAppend(log);
  return carried;
}

AppendResult AppendCallerLogRecord(dos::FileSystem& fs, std::string_view logPath,
                                   const CallerLogRecord& record, std::chrono::milliseconds wait,
                                   std::string_view reservePath) {
  const auto deadline = Clock::now() + wait;
  AppendResult result;
  result.record = record;
  dos::File log = OpenWaiting(fs, deadline, [&] {
    return fs.OpenOrMake(logPath, dos::Share::DenyNone);
  });
  int why = log.ok() ? 0 : log.error();
  if (why == 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    why = LockCallerLogForAppend(log, std::max(left, std::chrono::milliseconds(0)));
  }
  if (why == 0) {
    result.carried = CarryPending(fs, logPath, log) + CarryReserve(fs, reservePath, log);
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
    // A failed write sets the log back to its last whole record (and should that fail too,
    // the next append writes over the partial record, and a compaction cuts it off).
  }
  log.Close();  // lets go of the lock, if it was had
  result.error = why;
  if (KeepPending(fs, logPath, record, Clock::now() + wait) == 0) {
    result.outcome = AppendOutcome::Pending;
  } else if (KeepInReserve(fs, reservePath, record) == 0) {
    result.outcome = AppendOutcome::Reserved;
  } else {
    result.outcome = AppendOutcome::Failed;
  }
  return result;
}

std::string CallerLogErrorText(int error) {
  if (error == ETIMEDOUT) return "another program held its lock for too long";
  return dos::ErrorText(error);
}

namespace {

// The record for a sysop to put back by hand: its 200 bytes in hexadecimal, on the same line.
std::string RecordInFull(const CallerLogRecord& record) {
  std::string text = "; the record (put it back with: echo HEX | xxd -r -p >> BINLOG.CV): ";
  char pair[3];
  for (const std::uint8_t b : record.bytes) {
    std::snprintf(pair, sizeof pair, "%02x", b);
    text += pair;
  }
  return text;
}

}  // namespace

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
    case AppendOutcome::Reserved:
      text = "can't append to " + std::string(logPath) + " (" + reason +
             "), nor keep the call's record in " + CallerLogPendingPath(logPath) +
             "; it is kept in the node's reserve file and goes into the log with the next call" +
             RecordInFull(result.record);
      return text;
    case AppendOutcome::Failed:
      text = "can't append to " + std::string(logPath) + " (" + reason +
             "), nor keep the call's record in " + CallerLogPendingPath(logPath) +
             RecordInFull(result.record);
      return text;
    case AppendOutcome::CloseFailed:
      text = "the call's record was written to " + std::string(logPath) +
             ", but closing it failed (" + reason + ")";
      return text;
  }
  return text;
}

}  // namespace common
