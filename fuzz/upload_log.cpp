// TALVEN's upload texts: the area argument, the upload log's first line, base names and
// log-safe text.
//   - An area is a number 1 to 65535 read from digits at the very start: the same number the
//     leading digits say, never one wrapped onto another area.
//   - A log line that begins with "U" gives a name with no white space, line feed or NUL, and a
//     size within +-4294967295; written back in the log's form it reads the same.
//   - A base name holds no directory separator; log-safe text holds no control byte and is the
//     text itself when that held none.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <fuzzer/FuzzedDataProvider.h>

#include "modules/talven/upload_text.h"

namespace {

void CheckArea(std::string_view argument) {
  const auto area = talven::ParseAreaArgument(argument);
  std::size_t digits = 0;
  while (digits < argument.size() && argument[digits] >= '0' && argument[digits] <= '9') ++digits;
  std::string_view number = argument.substr(0, digits);
  while (!number.empty() && number.front() == '0') number.remove_prefix(1);
  const bool fits = digits > 0 && !number.empty() && number.size() <= 5 &&
                    std::stoul(std::string(number)) <= 65535;
  if (area.has_value() != fits) std::abort();
  if (area && *area != std::stoul(std::string(number))) std::abort();
}

bool IsControl(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b < 0x20 || b == 0x7F;
}

void CheckLogLine(std::string_view line) {
  const std::string safe = talven::LogSafe(line);
  bool hadControl = false;
  for (const char c : line) hadControl = hadControl || IsControl(c);
  for (const char c : safe) {
    if (IsControl(c)) std::abort();
  }
  if (!hadControl && safe != line) std::abort();

  const auto entry = talven::ParseUploadLogLine(line);
  const std::string_view first = line.substr(0, line.find_first_of(std::string_view("\n\0", 2)));
  if (entry.has_value() != (!first.empty() && first[0] == 'U')) std::abort();
  if (!entry) return;
  for (const char c : entry->name) {
    if (c == ' ' || (c >= '\t' && c <= '\r') || c == '\0') std::abort();
  }
  if (entry->size > 0xFFFFFFFFLL || entry->size < -0xFFFFFFFFLL) std::abort();
  const std::string written = "U A " + entry->name + " " + std::to_string(entry->size) + "\r\n";
  const auto again = talven::ParseUploadLogLine(written);
  if (!again || again->name != entry->name || again->size != entry->size) std::abort();

  const std::string_view base = talven::UploadBaseName(entry->name);
  if (base.find_first_of("\\/") != std::string_view::npos) std::abort();
  if (std::string_view(entry->name).substr(entry->name.size() - base.size()) != base) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  CheckArea(input.ConsumeRandomLengthString(16));
  CheckLogLine(input.ConsumeRemainingBytesAsString());
  return 0;
}
