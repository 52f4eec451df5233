// The message base and the activity log: a fuzzed store gets two fuzzed messages appended. The
// numbers must follow each other (no text or header can pass for the start of a message), and
// neither the header lines nor an activity-log line may carry a control byte. The clock is kept
// to times a host's clock gives (up to about the year 4000).
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

#include <fuzzer/FuzzedDataProvider.h>

#include "dos/dos.h"
#include "fuzz/support/scratch_dir.h"
#include "hosts/bbshost/board/activity_log.h"
#include "hosts/bbshost/board/message_base.h"

namespace {

bbshost::MessageHeader Header(FuzzedDataProvider& input) {
  bbshost::MessageHeader header;
  header.from = input.ConsumeRandomLengthString(40);
  header.to = input.ConsumeRandomLengthString(40);
  header.subject = input.ConsumeRandomLengthString(80);
  header.area = input.ConsumeIntegral<std::uint16_t>();
  header.areaName = input.ConsumeRandomLengthString(40);
  header.isPrivate = input.ConsumeBool();
  header.netmail = input.ConsumeBool();
  header.destination = {input.ConsumeIntegral<std::uint16_t>(), input.ConsumeIntegral<std::uint16_t>(),
                        input.ConsumeIntegral<std::uint16_t>(), input.ConsumeIntegral<std::uint16_t>()};
  header.attach = input.ConsumeBool();
  header.crash = input.ConsumeBool();
  header.kill = input.ConsumeBool();
  header.when = static_cast<std::time_t>(input.ConsumeIntegralInRange<std::int64_t>(0, 1LL << 36));
  return header;
}

// The header lines of a formatted message: up to the first empty line.
void RequireCleanHeader(const std::string& message) {
  const std::string_view head = std::string_view(message).substr(0, message.find("\n\n"));
  for (const char c : head) {
    const auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 && c != '\n') || b == 0x7F) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const bbshost::MessageHeader first = Header(input);
  const bbshost::MessageHeader second = Header(input);
  const std::string firstText = input.ConsumeRandomLengthString(400);
  const std::string secondText = input.ConsumeRandomLengthString(400);
  const std::string logText = input.ConsumeRandomLengthString(100);
  const std::string store = fuzzsupport::WriteScratchFile("AREA1.MBOX", input.ConsumeRemainingBytesAsString());

  RequireCleanHeader(bbshost::FormatMboxMessage(first, 1, firstText));
  const std::string logLine = bbshost::FormatLogLine(first.when, 1, 0, logText);
  for (const char c : logLine) {
    if (static_cast<unsigned char>(c) < 0x20) std::abort();
  }

  dos::FileSystem fs;
  const int n1 = bbshost::AppendMessage(fs, store, first, firstText);
  const int n2 = bbshost::AppendMessage(fs, store, second, secondText);
  if (n1 < 1 || n2 != n1 + 1) std::abort();
  return 0;
}
