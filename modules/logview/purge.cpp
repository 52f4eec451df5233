// PACK: removes the selected records from the log and compacts it in place.

#include <cstdio>

#include "common/caller_log.h"
#include "common/caller_log_lock.h"
#include "host/host.h"
#include "modules/logview/purge.h"
#include "modules/logview/log_file.h"
#include "dos/dos.h"

namespace logview {

// Reads and writes the same file through two handles, so each keeps its own position while kept
// records move down into freed slots. With five records and 1 and 3 selected, records 0, 2 and 4
// end in slots 0 to 2, and the length drops from 1000 to 600 bytes.
void Purge(const std::string& path, const Selection& selection,
           const std::function<void(std::int64_t index)>& observer) {
  dos::FileSystem fs;
  dos::File reader = fs.Open(path, dos::Access::Read, dos::Share::DenyNone);
  if (!reader.ok()) {
    HostPrintf("\x01" "Error opening '%s'\n", path.c_str());
    return;
  }
  // Both opens deny nothing: a stricter share mode on the first could refuse this second open of
  // the same file, and would shut out other programs using the log.
  dos::File writer = fs.Open(path, dos::Access::Write, dos::Share::DenyNone);
  if (!writer.ok()) {
    HostPrintf("\x01" "Error opening '%s'\n", path.c_str());
    return;
  }

  HostPrintf("\x07\n\nPurging \x03" "BINLOG.CV ...");

  common::CompactOptions options;
  // Every kept record is written, also one already in its slot.
  options.slotWrite = common::SlotWrite::Always;
  // Seek and read failures have no case in the switch below, so these two callbacks are where the
  // sysop sees them. The record index is dropped because the messages don't show it.
  options.seekFailed = [](std::int64_t) { ReportSeekFailed(); };
  options.readFailed = [](std::int64_t) { ReportReadFailed(); };
  options.afterRecord = observer;
  common::CompactResult result = common::CompactCallerLog(
      reader, writer, [&selection](const common::CallerLogView& record) {
        // The selection says what goes and the compaction asks what stays, hence the negation.
        return !selection.IsSelected(record);
      },
      options);
  // A close that fails may have lost what was written through the handle: the records are not
  // reported as retained then.
  const bool closed = writer.Close();
  // Taken right after the close, so it is the close's own error; the Ok case needs it because
  // result.error describes the compaction alone.
  const int closeError = writer.error();
  reader.Close();

  // The compaction leaves the length alone after any failure, so the records beyond the slots
  // written are all still there; some may now stand twice, none is lost.
  const std::string error = common::CallerLogErrorText(result.error);
  // There is no default: an outcome added to the enum needs its own case here, or Purge would end
  // without telling the sysop anything.
  switch (result.outcome) {
    case common::CompactOutcome::Ok:
      if (!closed) {
        const std::string why = dos::ErrorText(closeError);
        HostPrintf("\n\x01" "Error closing '%s': %s\n"
                   "\x01" "The log may not hold the %lu records that were to stay.\n"
                   "\x03[\x07" "Enter\x03]\t",
                   path.c_str(), why.c_str(), static_cast<unsigned long>(result.kept));
        HostLog(0, "LOGVIEW: PACK failed closing %s (%s) after compacting it to %lu records",
                path.c_str(), why.c_str(), static_cast<unsigned long>(result.kept));
        return;
      }
      HostPrintf("\n\x07%lu records retained.\n\x03[\x07" "Enter\x03]\t",
                 static_cast<unsigned long>(result.kept));
      return;
    case common::CompactOutcome::Busy:
      HostPrintf("\n\x01" "'%s' is being compacted by another program; nothing was done.\n"
                 "\x03[\x07" "Enter\x03]\t", path.c_str());
      HostLog(0, "LOGVIEW: PACK found %s being compacted by another program", path.c_str());
      return;
    case common::CompactOutcome::LockFailed:
      HostPrintf("\n\x01" "Error locking '%s': %s\n"
                 "\x01" "The log was not cut: no record is lost, but some may stand in it twice.\n"
                 "\x03[\x07" "Enter\x03]\t",
                 path.c_str(), error.c_str());
      HostLog(0, "LOGVIEW: PACK could not lock %s (%s); the log was not cut", path.c_str(),
              error.c_str());
      return;
    case common::CompactOutcome::LengthFailed:
      HostPrintf("\n\x01" "Error taking the length of '%s': %s\n"
                 "\x01" "The log was not cut.\n\x03[\x07" "Enter\x03]\t",
                 path.c_str(), error.c_str());
      HostLog(0, "LOGVIEW: PACK could not take the length of %s (%s); the log was not cut",
              path.c_str(), error.c_str());
      return;
    // Say record 0 of four is selected and the write to slot 2 fails with that slot unchanged:
    // slots 0 and 1 already hold records 1 and 2, so the log reads 1, 2, 2, 3.
    case common::CompactOutcome::WriteFailed:
      HostPrintf("\n\x01" "Error writing '%s': %s\n"
                 "\x01" "The log was not cut: no record is lost, but some may stand in it twice.\n"
                 "\x03[\x07" "Enter\x03]\t",
                 path.c_str(), error.c_str());
      HostLog(0, "LOGVIEW: PACK failed writing %s (%s); the log was not cut", path.c_str(),
              error.c_str());
      return;
    // Here the kept records are all in place and just the cut is missing, so result.kept tells
    // where the good part ends. With three of five kept, slots 3 and 4 still hold old records,
    // which a later browse or purge would read as ordinary ones.
    case common::CompactOutcome::SetLengthFailed:
      HostPrintf("\n\x01" "Error setting the length of '%s': %s\n"
                 "\x01" "The log was not cut: its first %lu records are the ones retained,"
                 " old records follow them.\n\x03[\x07" "Enter\x03]\t",
                 path.c_str(), error.c_str(), static_cast<unsigned long>(result.kept));
      HostLog(0, "LOGVIEW: PACK could not set the length of %s (%s); %lu records retained,"
              " the log was not cut", path.c_str(), error.c_str(),
              static_cast<unsigned long>(result.kept));
      return;
  }
}

// Esc returns before the log is opened, so it stays untouched. Answers that set no filter leave
// the table empty, and an empty table selects every record: the purge then removes them all.
void Pack() {
  Selection selection;
  if (!SelectionDialogue("Kill", "Leave", selection)) return;
  Purge(LogPath(), selection);
}

}  // namespace logview
