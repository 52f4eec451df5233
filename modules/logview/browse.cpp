// BFWD and BREV: the selected records of the log, one line each, forwards or backwards.

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

#include "common/caller_log.h"
#include "common/caller_log_filter.h"
#include "host/host.h"
#include "modules/logview/browse.h"
#include "modules/logview/log_file.h"
#include "modules/logview/selection.h"
#include "dos/dos.h"

namespace logview {

namespace {

constexpr auto kRecord = static_cast<std::int64_t>(common::kCallerLogRecordSize);
constexpr std::size_t kNameOffset = common::caller_log_field::kUserName.kOffset;

// Serves the records of the log in the browse's direction from large blocks, so that a long
// listing costs a few reads instead of a positioning and a read per record. The rules for one
// record stay those of a single read: a record that a block did not deliver whole is read on its
// own, positioned at index*200, and its positioning or short read is reported as such. Blocks
// start small and grow, so a listing stopped on its first page reads little ahead.
class RecordSource {
 public:
  RecordSource(dos::File& file, std::int64_t count, Direction direction)
      : file_(file), count_(count), direction_(direction) {}

  // The records from `index` on, in the browse's direction, that the block holds whole: their
  // count (0: record `index` is to be read on its own, with Get), the first one's bytes in
  // `record`, the others 200 bytes apart (after it forwards, before it backwards).
  std::int64_t Run(std::int64_t index, const std::uint8_t*& record) {
    if (index < block_.first() || index >= block_.first() + block_.requested()) Fill(index);
    if (!block_.Holds(index)) return 0;
    record = block_.Bytes(index);
    return direction_ == Direction::Forward ? block_.first() + block_.whole() - index
                                            : index - block_.first() + 1;
  }

  // Record `index` read the one-record way (positioned at index*200), for one a block did not
  // deliver whole.
  common::ReadRecordResult Get(std::int64_t index, const std::uint8_t*& record) {
    common::ReadRecordResult r = common::ReadCallerLogRecord(file_, index, single_);
    record = single_.bytes.data();
    return r;
  }

 private:
  static constexpr std::int64_t kFirstBlock = 64;
  // 128,000 bytes: a block that stays in the processor's own cache between its copy from the
  // page cache and the filter's pass over it (a block of 1 MiB came back from memory).
  static constexpr std::int64_t kLargestBlock = 640;

  void Fill(std::int64_t index) {
    std::int64_t n = std::min(blockRecords_, count_);
    const std::int64_t first =
        direction_ == Direction::Forward ? index : std::max<std::int64_t>(0, index - n + 1);
    // A short block delivers its first records whole; the others are read one by one.
    block_.Read(file_, first,
                direction_ == Direction::Forward ? std::min(n, count_ - index) : index - first + 1);
    blockRecords_ = std::min(blockRecords_ * 4, kLargestBlock);
  }

  dos::File& file_;
  const std::int64_t count_;
  const Direction direction_;
  common::CallerLogBlock block_;
  std::int64_t blockRecords_ = kFirstBlock;
  common::CallerLogRecord single_;
};

// Record `index`, selected: its line, after the More prompt; false when the caller stopped the
// listing there.
bool ShowSelected(std::int64_t index, common::CallerLogView record, bool dayFirst) {
  if (!HostMorePrompt()) return false;

  const common::CallerLogColumns c = common::FormatCallerLogColumns(record, dayFirst);
  const std::string_view name = record.userName();

  HostPrintf("\x07%04lu \x02%-8s %-5s %-5s \x05%3u \x07%2d \x01%6s \x06%4lu %4lu \x05%2d "
             "\x03%.*s\n",
             static_cast<unsigned long>(index), c.date, c.login, c.logoff, c.minutes,
             static_cast<int>(record.line()), c.speed, static_cast<unsigned long>(record.downloadK()),
             static_cast<unsigned long>(record.uploadK()), static_cast<int>(record.yl()),
             static_cast<int>(name.size()), name.data());
  return true;
}

common::CallerLogView ViewOf(const std::uint8_t* bytes) {
  return common::CallerLogView(
      std::span<const std::uint8_t, common::kCallerLogRecordSize>(bytes, common::kCallerLogRecordSize));
}

// The records from `index` on that one block holds, or record `index` alone when the block did
// not deliver it: each tested, the selected ones shown. How many were passed over; 0 when the
// caller stopped the listing; -1 when a read failed (reported: the module ends at once).
std::int64_t ShowRun(RecordSource& source, std::int64_t index, std::int64_t step,
                     const Selection& selection, bool dayFirst) {
  const std::uint8_t* bytes = nullptr;
  const std::int64_t run = source.Run(index, bytes);
  if (run == 0) {
    switch (source.Get(index, bytes)) {
      case common::ReadRecordResult::SeekFailed:
        ReportSeekFailed();
        return -1;
      case common::ReadRecordResult::ShortRead:
        ReportReadFailed();
        return -1;
      case common::ReadRecordResult::Ok:
        break;
    }
    if (!selection.IsSelected(ViewOf(bytes))) return 1;
    return ShowSelected(index, ViewOf(bytes), dayFirst) ? 1 : 0;
  }
  // The test reads a few bytes of each record, 200 bytes apart: the record eight ahead is asked
  // for early, so that the pass does not wait for each one in turn.
  constexpr std::int64_t kAhead = 8;
  const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(step * kRecord);
  for (std::int64_t k = 0; k < run; ++k) {
    const std::uint8_t* record = bytes + k * stride;
    if (k + kAhead < run) __builtin_prefetch(record + kAhead * stride + kNameOffset);
    if (!selection.IsSelected(ViewOf(record))) continue;
    if (!ShowSelected(index + k * step, ViewOf(record), dayFirst)) return 0;
  }
  return run;
}

}  // namespace

void Browse(Direction direction) {
  Selection selection;
  if (!SelectionDialogue("Select", "Exclude", selection)) return;

  const std::string path = LogPath();
  dos::FileSystem fs;
  dos::File log = fs.Open(path, dos::Access::Read, dos::Share::DenyNone);
  std::int64_t length = log.ok() ? log.Length() : -1;
  if (length < 0) {
    HostPrintf("\x01" "Error opening '%s'\n", path.c_str());
    return;
  }
  const std::int64_t count = length / kRecord;

  HostStartPage();
  HostPrintf("\x03\x0c" "BINLOG.CV  \x02" "Browse %s    %lu bytes   %lu records\n\n"
             "\x07" "Rec  Date     Login Logof OLn Li   Baud  DnK  UpK Yl Name\n"
             "\x05" "---- -------- ----- ----- --- -- ------ ---- ---- -- "
             "--------------------------\n",
             direction == Direction::Forward ? "FWD" : "REV", static_cast<unsigned long>(length),
             static_cast<unsigned long>(count));
  for (int i = 0; i < 3; ++i) (void)HostMorePrompt();

  const bool dayFirst = host::Data().CurrentUser != nullptr && host::User().DatesDayFirst();
  RecordSource source(log, count, direction);
  const std::int64_t step = direction == Direction::Forward ? 1 : -1;
  for (std::int64_t i = direction == Direction::Forward ? 0 : count - 1; i >= 0 && i < count;) {
    const std::int64_t passed = ShowRun(source, i, step, selection, dayFirst);
    if (passed < 0) return;  // the log closes with `log`; the module ends at once
    if (passed == 0) break;
    i += passed * step;
  }
  log.Close();
  HostPrintf("\n\x03[\x07" "Enter\x03]\t");
}

}  // namespace logview
