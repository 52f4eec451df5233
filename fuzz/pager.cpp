// PAGER under the scripted host: a fuzzed INI file (the paging hours), clock, caller record, tune
// and message editor, and a fuzzed stream of keys from both sides. The module must end on any of
// them without reading past what it was given (the scripted host aborts a module that keeps
// waiting for keys that never come) and must always end with 0.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>

#include "host/host.h"
#include "modules/pager/pager.h"
#include "scripted_host.h"

namespace {

pager::PageTime fuzzedTime;
pager::PageTime FuzzedClock() { return fuzzedTime; }
int PageAtFuzzedTime(int argc, char** argv) { return pager::RunPage(argc, argv, FuzzedClock); }

constexpr std::uint16_t kHotKeys[] = {host::kKeyAlt1, host::kKeyAlt2, host::kKeyAlt9, host::kKeyAlt0,
                                      host::kKeyAltC, 0x1000};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  scripted::Host host;
  fuzzedTime = {input.ConsumeIntegralInRange(-1, 7), input.ConsumeIntegralInRange(-1, 24)};
  host.User().SetFlags(input.ConsumeIntegral<std::uint32_t>());
  host.User().SetName(input.ConsumeRandomLengthString(40));
  host.SetCallerFirstName(input.ConsumeRandomLengthString(20));
  if (input.ConsumeBool()) host.WriteBoardFile("PAGE.MUS", "tune");
  if (input.ConsumeBool()) host.EditorSaves(input.ConsumeRandomLengthString(100));
  if (input.ConsumeBool()) host.WriteBoardFile("MSGTMP", "an old message");
  if (input.ConsumeBool()) host.WriteBoardFile("PAGER.INI", input.ConsumeRandomLengthString(300));

  while (input.remaining_bytes() > 0) {
    switch (input.ConsumeIntegralInRange(0, 5)) {
      case 0: host.Caller().Line(input.ConsumeRandomLengthString(80)); break;
      case 1: host.Caller().Key(input.ConsumeIntegral<std::uint8_t>()); break;
      case 2: host.Sysop().Key(input.ConsumeIntegral<std::uint8_t>()); break;
      case 3: host.Sysop().HotKey(kHotKeys[input.ConsumeIntegralInRange<std::size_t>(0, 5)]); break;
      case 4: host.Sysop().TuneEnds(); break;
      default: host.Caller().Keys(input.ConsumeBool() ? "Y" : "N"); break;
    }
  }
  if (host.Run(PageAtFuzzedTime, {"C:\\BBS\\PAGER"}) != 0) std::abort();
  return 0;
}
