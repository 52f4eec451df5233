// LOGVIEW's selection: the answers to its questions as any text, and records as any bytes. A
// name filter must select exactly the records whose name equals the answer by the caller log's
// own name comparison; the other filters and the record columns run under the sanitizers.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>

#include "common/caller_log.h"
#include "modules/logview/selection.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string linesAnswer = input.ConsumeRandomLengthString(30);
  const std::string nameAnswer = input.ConsumeRandomLengthString(48);
  const std::string daysAnswer = input.ConsumeRandomLengthString(8);
  const auto today = input.ConsumeIntegral<std::int32_t>();
  const auto senses = input.ConsumeIntegral<std::uint8_t>();

  logview::Selection byName;
  byName.SetName(nameAnswer);
  byName.Add(logview::FilterTest::Name, 1, 0);

  logview::Selection all;
  all.SetToday(today);
  all.SetName(nameAnswer);
  all.Add(logview::FilterTest::Local, senses & 1, 0);
  all.Add(logview::FilterTest::Lines, (senses >> 1) & 1, logview::ParseLinesAnswer(linesAnswer));
  all.Add(logview::FilterTest::Name, (senses >> 2) & 1, 0);
  const long days = logview::ParseLeadingNumber(daysAnswer);
  all.Add(logview::FilterTest::NewerThan, (senses >> 3) & 1, static_cast<std::uint32_t>(days));

  const std::string name(byName.Name());
  const std::string records = input.ConsumeRemainingBytesAsString();
  for (std::size_t at = 0; at + common::kCallerLogRecordSize <= records.size();
       at += common::kCallerLogRecordSize) {
    const std::span<const std::uint8_t, common::kCallerLogRecordSize> bytes(
        reinterpret_cast<const std::uint8_t*>(records.data()) + at, common::kCallerLogRecordSize);
    const common::CallerLogView record(bytes);
    if (byName.IsSelected(record) != common::CallerNamesEqual(record.userName(), name)) std::abort();
    (void)all.IsSelected(record);
    (void)logview::MinutesOnLine(record);
    (void)logview::RecordDayCount(record);
  }
  return 0;
}
