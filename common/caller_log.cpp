#include "common/caller_log.h"
#include "common/caller_log_lock.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace common {

namespace f = caller_log_field;

void CallerLogRecord::setDate(std::uint8_t day, std::uint8_t month, std::uint8_t year) {
  Put(bytes, f::kDay, day);
  Put(bytes, f::kMonth, month);
  Put(bytes, f::kYear, year);
}

void CallerLogRecord::setLogin(std::uint8_t hour, std::uint8_t minute) {
  Put(bytes, f::kLoginHour, hour);
  Put(bytes, f::kLoginMinute, minute);
}

void CallerLogRecord::setLogoff(std::uint8_t hour, std::uint8_t minute) {
  Put(bytes, f::kLogoffHour, hour);
  Put(bytes, f::kLogoffMinute, minute);
}

void CallerLogRecord::setLoginSecond(std::uint8_t second) { Put(bytes, f::kLoginSecond, second); }
void CallerLogRecord::setLogoffSecond(std::uint8_t second) {
  Put(bytes, f::kLogoffSecond, second);
}

void CallerLogRecord::setUserName(std::string_view name) {
  // Only the name and its NUL: the bytes after it are carried along as they were.
  std::size_t size = std::min(name.size(), f::kUserNameSize - 1);
  std::memcpy(bytes.data() + f::kUserName.kOffset, name.data(), size);
  bytes[f::kUserName.kOffset + size] = 0;
}

void CallerLogRecord::setBaud(std::uint32_t baud) { Put(bytes, f::kBaud, baud); }
void CallerLogRecord::setLine(std::int16_t line) { Put(bytes, f::kLine, line); }
void CallerLogRecord::setDownloadK(std::uint32_t k) { Put(bytes, f::kDownloadK, k); }
void CallerLogRecord::setUploadK(std::uint32_t k) { Put(bytes, f::kUploadK, k); }
void CallerLogRecord::setYl(std::int16_t yl) { Put(bytes, f::kYl, yl); }

std::string FoldCallerName(std::string_view name) { return dos::UpperAscii(name); }

bool CallerNamesEqual(std::string_view a, std::string_view b) { return dos::EqualNoCase(a, b); }

std::string CallerLogPath(std::string_view systemDirectory) {
  std::string path(systemDirectory);
  path += kCallerLogFileName;
  return path;
}

std::optional<std::int64_t> CountCallerLogRecords(const dos::File& file) {
  std::int64_t length = file.Length();
  if (length < 0) return std::nullopt;
  return length / static_cast<std::int64_t>(kCallerLogRecordSize);
}

namespace {

constexpr auto kRecord = static_cast<std::int64_t>(kCallerLogRecordSize);

// Record i read the one-record way: position, check the position, read 200 bytes.
ReadRecordResult ReadOne(dos::File& file, std::int64_t index, std::uint8_t* into) {
  if (file.SeekTo(index * kRecord) != index * kRecord) return ReadRecordResult::SeekFailed;
  if (file.Read(into, kCallerLogRecordSize) != static_cast<long>(kCallerLogRecordSize))
    return ReadRecordResult::ShortRead;
  return ReadRecordResult::Ok;
}

// Kept records lie scattered over the read buffer; they go out as runs of neighbouring records,
// in one gather write for as many runs as the system takes at a time.
constexpr std::size_t kMaxRuns = dos::File::kMaxGatherRuns;

// One compaction pass; its state lives here so that the counted records and the records appended
// meanwhile go through the same code.
class Compactor {
 public:
  Compactor(dos::File& reader, dos::File& writer, const CallerLogKeep& keep,
            const CompactOptions& options)
      : reader_(reader),
        writer_(writer),
        keep_(keep),
        options_(options),
        block_(options.blockRecords ? options.blockRecords : kDefaultCompactBlockRecords) {
    runs_.reserve(kMaxRuns);
  }

  CompactResult Run() {
    if (int e = writer_.TryLockRange(kCallerLogPassLockOffset, 1))
      return Fail(e == EACCES ? CompactOutcome::Busy : CompactOutcome::LockFailed, e);
    // The count is taken under the append lock, so that no record is being written at its end.
    if (int e = LockCallerLogForAppend(writer_, options_.lockWait))
      return Fail(CompactOutcome::LockFailed, e);
    const std::int64_t startLength = reader_.Length();
    const int lengthError = errno;
    UnlockCallerLogForAppend(writer_);
    if (startLength < 0) return Fail(CompactOutcome::LengthFailed, lengthError);
    const std::int64_t counted = startLength / kRecord;
    if (!Process(0, counted) || !Flush()) return Fail(CompactOutcome::WriteFailed, writeError_);
    if (options_.beforeFinalStep) options_.beforeFinalStep();

    // The final step, under the append lock: what was appended during the pass is carried down,
    // and no append can come between the last look at the length and the length setting.
    if (int e = LockCallerLogForAppend(writer_, options_.lockWait))
      return Fail(CompactOutcome::LockFailed, e);
    const std::int64_t length = reader_.Length();
    if (length < 0) return Fail(CompactOutcome::LengthFailed, errno);
    const std::int64_t now = length / kRecord;
    if (now > counted) {
      result_.appended += now - counted;
      if (!Process(counted, now) || !Flush()) return Fail(CompactOutcome::WriteFailed, writeError_);
    }
    if (!writer_.SetLength(static_cast<std::uint64_t>(slot_ * kRecord)))
      return Fail(CompactOutcome::SetLengthFailed, writer_.error());
    Unlock();
    result_.kept = slot_;
    return result_;
  }

 private:
  // Lets go of both locks (a range this handle does not hold is left to its holder).
  void Unlock() {
    UnlockCallerLogForAppend(writer_);
    writer_.UnlockRange(kCallerLogPassLockOffset, 1);
  }

  CompactResult Fail(CompactOutcome outcome, int error) {
    result_.outcome = outcome;
    Unlock();
    result_.error = error != 0 ? error : EIO;
    // Slots below the first pending one hold their records; pending ones are not known written.
    result_.kept = pending_ ? pendingFirst_ : slot_;
    return result_;
  }

  // Records [from, to) in blocks. Returns false when a write fails.
  bool Process(std::int64_t from, std::int64_t to) {
    for (std::int64_t first = from; first < to; first += static_cast<std::int64_t>(block_)) {
      const std::int64_t n = std::min<std::int64_t>(static_cast<std::int64_t>(block_), to - first);
      in_.Read(reader_, first, n);
      for (std::int64_t index = first; index < first + n; ++index) {
        std::uint8_t* record = in_.Bytes(index);
        ++result_.examined;
        if (!in_.Holds(index)) {
          // The block came back short: this record goes the one-record way, so that a failure
          // costs exactly the record it hits.
          ReadRecordResult r = ReadOne(reader_, index, record);
          if (r != ReadRecordResult::Ok) {
            ++result_.lost;
            const auto& hook = r == ReadRecordResult::SeekFailed ? options_.seekFailed
                                                                 : options_.readFailed;
            if (hook) hook(index);
            if (options_.afterRecord) options_.afterRecord(index);
            continue;
          }
        }
        if (!Take(index, record)) return false;
        if (options_.afterRecord) options_.afterRecord(index);
      }
      // The next block is read into the same buffer: what waits to be written goes out first.
      if (!Flush()) return false;
    }
    return true;
  }

  bool Take(std::int64_t index, const std::uint8_t* record) {
    CallerLogView view(std::span<const std::uint8_t, kCallerLogRecordSize>(record,
                                                                          kCallerLogRecordSize));
    if (!keep_(view)) {
      ++result_.removed;
      return true;
    }
    bool inPlace = slot_ == index && options_.slotWrite == SlotWrite::SkipWhenInPlace;
    if (!inPlace) {
      // Pending records always fill consecutive slots: a record stands in place only while no
      // record has been dropped or lost, and from then on every kept record is written. They are
      // written straight from the read buffer, as runs of neighbouring records.
      if (!runs_.empty() && static_cast<const std::uint8_t*>(runs_.back().iov_base) +
                                    runs_.back().iov_len == record) {
        runs_.back().iov_len += kCallerLogRecordSize;
      } else {
        if (runs_.size() == kMaxRuns && !Flush()) return false;
        if (pending_ == 0) pendingFirst_ = slot_;
        runs_.push_back({const_cast<std::uint8_t*>(record), kCallerLogRecordSize});
      }
      ++pending_;
    }
    ++slot_;
    return true;
  }

  bool Flush() {
    if (pending_ == 0) return true;
    const std::size_t size = pending_ * kCallerLogRecordSize;
    if (writer_.WriteGatherAt(static_cast<std::uint64_t>(pendingFirst_ * kRecord), runs_) !=
        size) {
      writeError_ = writer_.error();
      return false;
    }
    pending_ = 0;
    runs_.clear();
    return true;
  }

  dos::File& reader_;
  dos::File& writer_;
  const CallerLogKeep& keep_;
  const CompactOptions& options_;
  const std::size_t block_;
  CallerLogBlock in_;
  std::vector<iovec> runs_;        // pending records, as runs inside in_'s bytes
  std::int64_t slot_ = 0;          // the next slot: records kept so far
  std::int64_t pendingFirst_ = 0;  // slot of the first pending record
  std::size_t pending_ = 0;        // records in runs_ not yet written
  int writeError_ = 0;
  CompactResult result_;
};

}  // namespace

std::int64_t CallerLogBlock::Read(dos::File& file, std::int64_t first, std::int64_t count) {
  first_ = first;
  requested_ = count;
  const auto size = static_cast<std::size_t>(count) * kCallerLogRecordSize;
  if (bytes_.size() < size) bytes_.resize(size);
  got_ = file.ReadAt(static_cast<std::uint64_t>(first * kRecord), bytes_.data(), size);
  error_ = got_ < 0 ? errno : 0;
  whole_ = got_ > 0 ? got_ / kRecord : 0;
  return whole_;
}

ReadRecordResult ReadCallerLogRecord(dos::File& file, std::int64_t index,
                                     CallerLogRecord& record) {
  return ReadOne(file, index, record.bytes.data());
}

CompactResult CompactCallerLog(dos::File& reader, dos::File& writer, const CallerLogKeep& keep,
                               const CompactOptions& options) {
  Compactor compactor(reader, writer, keep, options);
  return compactor.Run();
}

}  // namespace common
