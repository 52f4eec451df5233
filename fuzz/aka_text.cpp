// AKA.TXT into AKA.COR: any text gives whole 8-byte records or a printable "line N: ..." error;
// the records written back as "zone:net/node.point" lines build the same bytes again, and TALVEN
// reads each of them as the address that was written.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/support/printable.h"
#include "examples/board/builder/aka_text.h"
#include "modules/talven/node_address.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  const auto records = bbshost::BuildAkaFile(text, error);
  if (!records) {
    if (error.rfind("line ", 0) != 0) std::abort();
    fuzzsupport::RequirePrintable(error);
    return 0;
  }
  if (records->size() % talven::kAkaRecordSize != 0) std::abort();
  const std::size_t count = records->size() / talven::kAkaRecordSize;
  if (count > 0x10000) return 0;  // past what a 16-bit AKA index reaches
  std::string written;
  for (std::size_t i = 0; i < count; ++i) {
    const auto address = talven::AkaAddress(*records, static_cast<std::uint16_t>(i));
    if (!address) std::abort();
    char line[40];
    std::snprintf(line, sizeof line, "%u:%u/%u.%u\r\n", address->zone, address->net,
                  address->node, address->point);
    written += line;
  }
  std::string again;
  if (bbshost::BuildAkaFile(written, again) != records) std::abort();
  return 0;
}
