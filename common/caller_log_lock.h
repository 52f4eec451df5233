// The lock protocol of the caller log BINLOG.CV, shared by everything that appends to the log or
// compacts it in place (the host's caller-log append, morrick, LOGVIEW's PACK).
//
// The locks are byte-range locks of the open file description (Linux's OFD locks, F_OFD_SETLK),
// taken through a handle open for writing. They are apart from the sharing-mode locks of the DOS
// layer, so a reader that has the log open (LOGVIEW's browse, binlog) never holds them up, and
// they stop nothing but each other: two handles of one process contend like two processes.
//
//   range                         name             held by
//   bytes 0 .. 2^62-1             the append lock  an appender, for one append alone; a compactor,
//                                                  to take its starting count and for its final step
//   the one byte at 2^62          the pass lock    a compactor, for its whole pass
//
// An appender opens the log shared (deny-none, for writing, making it when it is missing), waits
// for the append lock (bounded: kCallerLogLockWait), writes its 200-byte record at the end (over
// a partial record at the end, if one is there, so that it lands on a record boundary) and lets
// go. A plain writer following the protocol may instead open the log with O_APPEND, take the
// append lock with F_OFD_SETLKW (or F_SETLKW) on bytes 0 to 2^62-1, write the record in one
// call and close: that is sound as long as the log holds whole records only.
//
// A compactor takes the pass lock without waiting (a second compaction at once is refused: two
// passes rewriting the same file in place would overwrite each other's records), takes its
// record count under the append lock, then makes its pass with no lock on the appenders: they
// append beyond the count while it rewrites slots below it. For its final step it waits for the
// append lock again and, holding it, looks at the length once more, carries down the records
// appended meanwhile (filtered like the others) and sets the length. No append can fall between
// that last look and the length setting.
//
// An append that cannot be made in time (the lock stays held, the log cannot be opened or
// written) is not dropped: the record goes to the pending file beside the log (BINLOG.PND,
// whole records, under an exclusive open), and the next append that gets the lock carries the
// pending records into the log ahead of its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/caller_log.h"
#include "dos/dos.h"

namespace common {

inline constexpr std::uint64_t kCallerLogPassLockOffset = std::uint64_t{1} << 62;
// The append lock: from byte 0 up to the pass lock.
inline constexpr std::uint64_t kCallerLogAppendLockLength = kCallerLogPassLockOffset;

// How long an appender, and a compactor before its final step, waits for the append lock. It is
// held for one record's write, or for a compaction's final step (a few records carried down and
// a length setting): far less than this, unless something is stuck.
inline constexpr std::chrono::milliseconds kCallerLogLockWait{10000};

// Waits up to `wait` for the append lock on `log` (open for writing). Returns 0, ETIMEDOUT when
// another handle held it all that time, or the errno of a failure.
[[nodiscard]] int LockCallerLogForAppend(dos::File& log, std::chrono::milliseconds wait);
void UnlockCallerLogForAppend(dos::File& log);

// The pending file that goes with a log: its path with the extension of the file name (or
// nothing) replaced by ".PND": C:\BBS\BINLOG.CV gives C:\BBS\BINLOG.PND.
[[nodiscard]] std::string CallerLogPendingPath(std::string_view logPath);

// A node's reserve file: room for one record, made in advance (at the login), so that a call's
// record has somewhere to go when the disk is full and neither the log nor the pending file
// takes it. The pending file's name with the extension "R" and the node number in two hex
// digits: BINLOG.R01 for node 1. It holds 200 zero bytes (a reservation) or one record, which
// the next append of the node, or a drain, carries into the log.
[[nodiscard]] std::string CallerLogReservePath(std::string_view logPath, unsigned node);
// Makes the reserve file, 200 zero bytes written and synced, unless it holds a reservation or a
// record already. Returns 0 or the errno.
[[nodiscard]] int ReserveCallerLogRoom(dos::FileSystem& fs, std::string_view reservePath);

enum class AppendOutcome {
  Appended,  // the record is in the log
  Pending,   // it could not go into the log (error tells why) and waits in the pending file
  Reserved,  // nor into the pending file: it waits in the node's reserve file
  Failed,    // none of them took it (error tells why the log did not)
  CloseFailed,  // the record was written, but closing the log reported a failure
};

struct AppendResult {
  AppendOutcome outcome = AppendOutcome::Appended;
  int error = 0;
  std::int64_t carried = 0;  // pending records carried into the log ahead of this one
  CallerLogRecord record;    // the record appended, for a report in full
};

// Appends one record to the log at `logPath` by the protocol above; the records of the pending
// file, and of `reservePath` (a reserve file, or empty for none), go in ahead of it. A failed
// write sets the file it went to back to its last whole record.
[[nodiscard]] AppendResult AppendCallerLogRecord(dos::FileSystem& fs, std::string_view logPath,
                                                 const CallerLogRecord& record,
                                                 std::chrono::milliseconds wait = kCallerLogLockWait,
                                                 std::string_view reservePath = {});

// Carries what waits in the pending file, and the records of the reserve files named, into the
// log, under the append lock; waits up to `wait` for another handle that writes the pending file
// or holds the lock. The log is not opened when nothing waits. Returns the records carried.
std::int64_t DrainCallerLogPending(dos::FileSystem& fs, std::string_view logPath,
                                   std::span<const std::string> reservePaths = {},
                                   std::chrono::milliseconds wait = kCallerLogLockWait);

// The text for an error of the log's locks and files: ETIMEDOUT names the lock held too long.
[[nodiscard]] std::string CallerLogErrorText(int error);

// One line for a sysop on an append that did not go into the log (no line end). When the record
// is in neither the log nor the pending file, the line ends with the record in hexadecimal.
[[nodiscard]] std::string DescribeAppendFailure(std::string_view logPath,
                                                const AppendResult& result);

}  // namespace common
