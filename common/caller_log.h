// The host's binary caller log BINLOG.CV and the operations that read and compact it.
//
// The file holds records only: no header, no trailer, no separators. Record i (from 0) occupies
// bytes i*200 .. i*200+199; the record count is the file length divided by 200, rounded down.
// Bytes after the last whole record form no record: readers ignore them, and every compaction
// cuts them off because it sets the length to a whole number of records. Records stand in the
// order the host appended them; removing records keeps the others in their relative order.
//
// CallerLogRecord, 200 bytes, multi-byte integers little-endian, no alignment (odd offsets):
//
//   OFFSET      SIZE  FIELD         DESCRIPTION
//   0   (0x00)  1     day           day of the month of the call, 1 to 31
//   1   (0x01)  1     month         month of the call, 1 to 12
//   2   (0x02)  1     year          year within its century, 0 to 99 (80-99: 1980s/90s, 0-79: 2000s)
//   3   (0x03)  1     loginHour     hour of the login, 0 to 23
//   4   (0x04)  1     loginMinute   minute of the login, 0 to 59
//   5   (0x05)  1     loginSecond   second of the login, 0 to 59 (written by the stand-in host;
//                                   no listing shows it, so other writers may leave any byte)
//   6   (0x06)  1     logoffHour    hour of the logoff, 0 to 23 (smaller than loginHour past midnight)
//   7   (0x07)  1     logoffMinute  minute of the logoff, 0 to 59
//   8   (0x08)  1     logoffSecond  second of the logoff, 0 to 59 (as loginSecond)
//   9   (0x09)  88    userName      caller's name, NUL-terminated; bytes after the NUL not read
//   97  (0x61)  4     baud          u32 connection speed; 0 marks a local login
//   101 (0x65)  2     line          s16 line (node) of the call; the line filter uses its low byte
//   103 (0x67)  4     downloadK     u32 downloaded, in K ("DnK")
//   107 (0x6B)  4     uploadK       u32 uploaded, in K ("UpK")
//   111 (0x6F)  2     yl            s16 shown under "Yl"; no other meaning
//   113 (0x71)  87    -             not read
//
// Bytes that are not read are carried along unchanged: a record is always read and written as
// one 200-byte block.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/little_endian.h"
#include "dos/ascii.h"
#include "dos/dos.h"

namespace common {

inline constexpr std::size_t kCallerLogRecordSize = 200;
inline constexpr std::string_view kCallerLogFileName = "BINLOG.CV";

// The fields, as in the table above.
namespace caller_log_field {
inline constexpr Field<std::uint8_t, 0x00> kDay{};
inline constexpr Field<std::uint8_t, 0x01> kMonth{};
inline constexpr Field<std::uint8_t, 0x02> kYear{};
inline constexpr Field<std::uint8_t, 0x03> kLoginHour{};
inline constexpr Field<std::uint8_t, 0x04> kLoginMinute{};
inline constexpr Field<std::uint8_t, 0x05> kLoginSecond{};
inline constexpr Field<std::uint8_t, 0x06> kLogoffHour{};
inline constexpr Field<std::uint8_t, 0x07> kLogoffMinute{};
inline constexpr Field<std::uint8_t, 0x08> kLogoffSecond{};
inline constexpr std::size_t kUserNameSize = 88;
inline constexpr TextField<0x09, kUserNameSize> kUserName{};
inline constexpr Field<std::uint32_t, 0x61> kBaud{};
inline constexpr Field<std::int16_t, 0x65> kLine{};
inline constexpr Field<std::uint32_t, 0x67> kDownloadK{};
inline constexpr Field<std::uint32_t, 0x6B> kUploadK{};
inline constexpr Field<std::int16_t, 0x6F> kYl{};
static_assert(kLoginSecond.kEnd == kLogoffHour.kOffset);
static_assert(kLogoffSecond.kEnd == kUserName.kOffset);
static_assert(kUserName.kEnd == kBaud.kOffset);
static_assert(kYl.kEnd + 87 == kCallerLogRecordSize);
}  // namespace caller_log_field

using CallerLogBytes = std::span<const std::uint8_t, kCallerLogRecordSize>;

// A read-only view of one record's 200 bytes (inside a record or a block buffer).
class CallerLogView {
 public:
  explicit CallerLogView(CallerLogBytes bytes) : bytes_(bytes) {}

  [[nodiscard]] CallerLogBytes bytes() const { return bytes_; }
  [[nodiscard]] std::uint8_t day() const { return Get(bytes_, caller_log_field::kDay); }
  [[nodiscard]] std::uint8_t month() const { return Get(bytes_, caller_log_field::kMonth); }
  [[nodiscard]] std::uint8_t year() const { return Get(bytes_, caller_log_field::kYear); }
  [[nodiscard]] std::uint8_t loginHour() const { return Get(bytes_, caller_log_field::kLoginHour); }
  [[nodiscard]] std::uint8_t loginMinute() const {
    return Get(bytes_, caller_log_field::kLoginMinute);
  }
  [[nodiscard]] std::uint8_t loginSecond() const {
    return Get(bytes_, caller_log_field::kLoginSecond);
  }
  [[nodiscard]] std::uint8_t logoffHour() const {
    return Get(bytes_, caller_log_field::kLogoffHour);
  }
  [[nodiscard]] std::uint8_t logoffMinute() const {
    return Get(bytes_, caller_log_field::kLogoffMinute);
  }
  [[nodiscard]] std::uint8_t logoffSecond() const {
    return Get(bytes_, caller_log_field::kLogoffSecond);
  }
  // The name up to its NUL; never longer than the 88-byte field, also when the NUL is missing.
  [[nodiscard]] std::string_view userName() const {
    return GetText(bytes_, caller_log_field::kUserName);
  }
  [[nodiscard]] std::uint32_t baud() const { return Get(bytes_, caller_log_field::kBaud); }
  [[nodiscard]] std::int16_t line() const { return Get(bytes_, caller_log_field::kLine); }
  [[nodiscard]] std::uint32_t downloadK() const {
    return Get(bytes_, caller_log_field::kDownloadK);
  }
  [[nodiscard]] std::uint32_t uploadK() const { return Get(bytes_, caller_log_field::kUploadK); }
  [[nodiscard]] std::int16_t yl() const { return Get(bytes_, caller_log_field::kYl); }

 private:
  CallerLogBytes bytes_;
};

// One record, owning its bytes. The setters exist for tools and test builders; they touch only
// their field's bytes.
struct CallerLogRecord {
  std::array<std::uint8_t, kCallerLogRecordSize> bytes{};

  [[nodiscard]] CallerLogView view() const { return CallerLogView(bytes); }
  [[nodiscard]] std::uint8_t day() const { return view().day(); }
  [[nodiscard]] std::uint8_t month() const { return view().month(); }
  [[nodiscard]] std::uint8_t year() const { return view().year(); }
  [[nodiscard]] std::uint8_t loginHour() const { return view().loginHour(); }
  [[nodiscard]] std::uint8_t loginMinute() const { return view().loginMinute(); }
  [[nodiscard]] std::uint8_t logoffHour() const { return view().logoffHour(); }
  [[nodiscard]] std::uint8_t logoffMinute() const { return view().logoffMinute(); }
  [[nodiscard]] std::string_view userName() const { return view().userName(); }
  [[nodiscard]] std::uint32_t baud() const { return view().baud(); }
  [[nodiscard]] std::int16_t line() const { return view().line(); }
  [[nodiscard]] std::uint32_t downloadK() const { return view().downloadK(); }
  [[nodiscard]] std::uint32_t uploadK() const { return view().uploadK(); }
  [[nodiscard]] std::int16_t yl() const { return view().yl(); }

  void setDate(std::uint8_t day, std::uint8_t month, std::uint8_t year);
  void setLogin(std::uint8_t hour, std::uint8_t minute);
  void setLogoff(std::uint8_t hour, std::uint8_t minute);
  void setLoginSecond(std::uint8_t second);
  void setLogoffSecond(std::uint8_t second);
  // Writes the name and its NUL (a name is cut to 87 bytes); the bytes after the NUL are kept.
  void setUserName(std::string_view name);
  void setBaud(std::uint32_t baud);
  void setLine(std::int16_t line);
  void setDownloadK(std::uint32_t k);
  void setUploadK(std::uint32_t k);
  void setYl(std::int16_t yl);
};
static_assert(sizeof(CallerLogRecord) == kCallerLogRecordSize);

// ---------------------------------------------------------------------------------------------
// Caller names: equal when they match byte for byte, except that the letters A to Z and a to z
// match without regard to case. The whole string counts: a trailing blank makes a difference.

// (the ASCII fold of dos/ascii.h: UpperAscii).
// The name with a to z turned into A to Z: two names are equal exactly when their folds are.
[[nodiscard]] std::string FoldCallerName(std::string_view name);
[[nodiscard]] bool CallerNamesEqual(std::string_view a, std::string_view b);

// ---------------------------------------------------------------------------------------------
// Locate, count, read

// The log's path: the system directory (which ends in a separator, or is empty for the current
// directory) followed directly by BINLOG.CV.
[[nodiscard]] std::string CallerLogPath(std::string_view systemDirectory);

// The number of whole records in the open file; nullopt when its length cannot be taken.
[[nodiscard]] std::optional<std::int64_t> CountCallerLogRecords(const dos::File& file);

enum class ReadRecordResult {
  Ok,
  SeekFailed,  // positioning at index*200 failed or reached another offset
  ShortRead,   // fewer than 200 bytes arrived
};

// Positions `file` at index*200 and reads the record there.
[[nodiscard]] ReadRecordResult ReadCallerLogRecord(dos::File& file, std::int64_t index,
                                                   CallerLogRecord& record);

// Consecutive records read in one piece, the way every long pass over the log reads: a listing,
// a browse, a compaction. A block that comes back short delivers its first records whole; what
// the reader does about the rest (read them one by one, or stop) is its own rule.
class CallerLogBlock {
 public:
  // Reads records [first, first + count) into the block (which grows to hold them). Returns the
  // number of whole records that arrived.
  std::int64_t Read(dos::File& file, std::int64_t first, std::int64_t count);

  [[nodiscard]] std::int64_t first() const { return first_; }
  [[nodiscard]] std::int64_t requested() const { return requested_; }
  [[nodiscard]] std::int64_t whole() const { return whole_; }
  // True when the read failed outright (nothing arrived); its errno is in error().
  [[nodiscard]] bool failed() const { return got_ < 0; }
  [[nodiscard]] int error() const { return error_; }
  // Whether record `index` of the log arrived whole in the last read.
  [[nodiscard]] bool Holds(std::int64_t index) const {
    return index >= first_ && index - first_ < whole_;
  }
  // The bytes of record `index` of the log, within [first, first + requested).
  [[nodiscard]] std::uint8_t* Bytes(std::int64_t index) {
    return bytes_.data() + static_cast<std::size_t>(index - first_) * kCallerLogRecordSize;
  }
  [[nodiscard]] CallerLogView View(std::int64_t index) const {
    return CallerLogView(CallerLogBytes(
        bytes_.data() + static_cast<std::size_t>(index - first_) * kCallerLogRecordSize,
        kCallerLogRecordSize));
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::int64_t first_ = 0;
  std::int64_t requested_ = 0;
  std::int64_t whole_ = 0;
  long got_ = 0;
  int error_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Compact
//
// The log is open twice, for reading and for writing, neither handle creating or truncating it.
// Records are read in order; each one that stays is written as the next record of the output, to
// slot k (offset k*200), k counting the records kept so far. Because k never exceeds the index
// of the record being read, writing never overtakes reading. A record whose positioning or
// reading fails is reported through the hooks and is not carried over.
//
// Reading and writing go in large blocks; the per-record rules (which record a failure costs,
// which slot a kept record goes to) are the same as record by record: when a block read comes
// back short, its remaining records are read one by one with the positioning and read checks.
//
// Records that another program appends during the pass are not cut off, when it follows the lock
// protocol of common/caller_log_lock.h: the pass holds the pass lock throughout, takes its count
// under the append lock, and takes the append lock again for its final step, in which it looks at
// the length once more, filters and carries down the whole records that arrived meanwhile
// behind the kept ones, and sets the length to k*200 (which also cuts off a partial record at the
// end).
//
// A failed write, a failed length look, a failed length setting or a lock not had in time ends
// the pass: the length of the file is left as it is, so nothing beyond the slots written is
// thrown away.

// Whether a kept record that already stands in its slot (k equal to its index) is written again.
enum class SlotWrite { SkipWhenInPlace, Always };

enum class CompactOutcome {
  Ok,
  LengthFailed,     // the file's length could not be taken (at the start or on the second look)
  WriteFailed,      // writing kept records failed; the length was left unchanged
  SetLengthFailed,  // setting the final length failed; the length was left unchanged
  Busy,             // another compaction holds the log; nothing was touched
  LockFailed,       // the append lock was not had in time (ETIMEDOUT) or could not be taken;
                    // the length was left unchanged
};

struct CompactResult {
  CompactOutcome outcome = CompactOutcome::Ok;
  // Ok: records in the compacted file. On a failure: the slots known to hold their kept record.
  std::int64_t kept = 0;
  std::int64_t removed = 0;   // records that the keep-predicate dropped
  std::int64_t lost = 0;      // records lost to positioning or read failures
  std::int64_t examined = 0;  // records looked at, those appended during the pass included
  std::int64_t appended = 0;  // of those, records found beyond the count taken at the start
  int error = 0;              // errno of a failure
};

using CallerLogKeep = std::function<bool(const CallerLogView&)>;

struct CompactOptions {
  SlotWrite slotWrite = SlotWrite::Always;
  // Called with the record index when positioning or reading that record fails.
  std::function<void(std::int64_t index)> seekFailed;
  std::function<void(std::int64_t index)> readFailed;
  // Called after record `index` has been dealt with (kept, dropped or lost); lets a caller
  // observe the pass, or a test append to the log in the middle of it.
  std::function<void(std::int64_t index)> afterRecord;
  // Called once the counted records are done, before the final step waits for the append lock:
  // lets a test append in the gap that the lock closes.
  std::function<void()> beforeFinalStep;
  // Records per read and per write block; 0 takes the default (about 1 MiB).
  std::size_t blockRecords = 0;
  // How long the count and the final step wait for the append lock (kCallerLogLockWait).
  std::chrono::milliseconds lockWait{10000};
};

inline constexpr std::size_t kDefaultCompactBlockRecords = 5243;  // 1,048,600 bytes

[[nodiscard]] CompactResult CompactCallerLog(dos::File& reader, dos::File& writer,
                                             const CallerLogKeep& keep,
                                             const CompactOptions& options);

}  // namespace common
