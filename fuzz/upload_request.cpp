// The host's upload (menu function 33):
//   - a request "/D /F=name /L=name" gives two plain names or nothing;
//   - the sender's name is saved as a plain name (or refused), and the upload log line the host
//     writes for it, "U Z name size", reads back in TALVEN as the same name and size;
//   - an ASCII upload typed as any keys stores no Ctrl-Z, keeps every line end that Enter made
//     (Backspace never takes one back), and stays within its limit unless it says TooLarge.
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>
#include <string_view>

#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz/support/keyed_terminal.h"
#include "host/host.h"
#include "hosts/bbshost/services/upload_service.h"
#include "modules/talven/upload_text.h"

namespace {

std::size_t Count(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

void CheckRequest(const std::string& data) {
  const auto request = bbshost::ParseUploadRequest(data);
  if (request && (!bbshost::IsPlainFileName(request->fileName) ||
                  !bbshost::IsPlainFileName(request->logName))) {
    std::abort();
  }
}

void CheckSenderName(const std::string& sent, long size) {
  const auto saved = bbshost::SenderFileName(sent);
  if (!saved) return;
  if (!bbshost::IsPlainFileName(*saved)) std::abort();
  const std::string line = "U Z " + *saved + " " + std::to_string(size) + "\r\n";
  const auto entry = talven::ParseUploadLogLine(line);
  if (!entry || entry->name != *saved || entry->size != size) std::abort();
  if (talven::UploadBaseName(entry->name) != *saved || !talven::NamesAFile(*saved)) std::abort();
}

void CheckAscii(FuzzedDataProvider& input) {
  bbshost::AsciiLimits limits;
  limits.maxBytes = input.ConsumeIntegralInRange<long>(1, 2048);
  limits.totalSeconds = 600;
  limits.idleSeconds = 600;
  limits.endMark = input.ConsumeRandomLengthString(4);
  fuzzsupport::KeyedTerminal line;
  std::size_t enters = 0;
  line.TypeBytes(input.ConsumeRemainingBytesAsString());
  // Enters before the upload ends: the first Ctrl-Z (later keys are never read).
  for (const bbshost::Key& key : line.keys) {
    if (!key.extended && key.code == 0x1A) break;
    if (!key.extended && key.code == host::kKeyEnter) ++enters;
  }
  std::string text;
  const bbshost::AsciiEnd end = bbshost::ReceiveAscii(line, limits, text, nullptr);
  if (text.find('\x1a') != std::string::npos) std::abort();
  if (end != bbshost::AsciiEnd::TooLarge && static_cast<long>(text.size()) > limits.maxBytes) {
    std::abort();
  }
  // When the keys ran out, every Enter among them left its line end in the text.
  if (end == bbshost::AsciiEnd::Ended && Count(text, "\r\n") < enters) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  CheckRequest(input.ConsumeRandomLengthString(120));
  const std::string sent = input.ConsumeRandomLengthString(100);
  CheckSenderName(sent, input.ConsumeIntegralInRange<long>(0, 0x7FFFFFFF));
  CheckAscii(input);
  return 0;
}
