// TALVEN's netmail destination: any entry parses without harm, and
//   - a complete address has every part either from the default or typed, never above 65534
//     (65535 is the "not given" mark, larger numbers would wrap), and formatted as
//     "zone:net/node.point" it parses back to itself whatever the default;
//   - an entry holding a number above 65534 before any "?" is never a complete address;
//   - AKA.COR's bytes give an address for any index once the file holds a whole record.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <fuzzer/FuzzedDataProvider.h>

#include "modules/talven/node_address.h"

namespace {

bool FromDefaultOrTyped(std::uint16_t part, std::uint16_t fallback) {
  return part == fallback || part <= talven::kLargestAddressPart;
}

// True when a run of digits before the first "?" has a value above the largest address part.
bool HoldsTooLargeNumber(std::string_view text) {
  std::uint64_t value = 0;
  bool inNumber = false;
  for (const char c : text) {
    if (c == '?') break;
    if (c >= '0' && c <= '9') {
      value = inNumber ? value * 10 + static_cast<std::uint64_t>(c - '0')
                       : static_cast<std::uint64_t>(c - '0');
      inNumber = true;
      if (value > talven::kLargestAddressPart) return true;
    } else {
      inNumber = false;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const host::NodeAddress defaults{input.ConsumeIntegral<std::uint16_t>(),
                                   input.ConsumeIntegral<std::uint16_t>(),
                                   input.ConsumeIntegral<std::uint16_t>(),
                                   input.ConsumeIntegral<std::uint16_t>()};
  const std::uint16_t akaIndex = input.ConsumeIntegral<std::uint16_t>();
  const std::string aka = input.ConsumeRandomLengthString(64);
  const std::string entry = input.ConsumeRemainingBytesAsString();

  host::NodeAddress address{};
  const talven::AddressParse result = talven::ParseNodeAddress(entry, defaults, address);
  if (result == talven::AddressParse::Complete) {
    if (HoldsTooLargeNumber(entry)) std::abort();
    if (!FromDefaultOrTyped(address.zone, defaults.zone) ||
        !FromDefaultOrTyped(address.net, defaults.net) ||
        !FromDefaultOrTyped(address.node, defaults.node) ||
        address.point > talven::kLargestAddressPart) {
      std::abort();
    }
    if (address.zone <= talven::kLargestAddressPart && address.net <= talven::kLargestAddressPart &&
        address.node <= talven::kLargestAddressPart) {
      char shown[32];
      std::snprintf(shown, sizeof shown, "%u:%u/%u.%u", address.zone, address.net, address.node,
                    address.point);
      host::NodeAddress again{};
      const host::NodeAddress other{1, 2, 3, 4};
      if (talven::ParseNodeAddress(shown, other, again) != talven::AddressParse::Complete ||
          !(again == address)) {
        std::fprintf(stderr, "\"%s\" does not parse back\n", shown);
        std::abort();
      }
    }
  }

  const auto own = talven::AkaAddress(aka, akaIndex);
  if (own.has_value() != (aka.size() >= talven::kAkaRecordSize)) std::abort();
  return 0;
}
