/*
 * Turns what the caller types into a netmail address. EnterDestination loads the system's own
 * addresses, lets AkaAddress pick the one that supplies the defaults, then prompts in a loop.
 * ParseNodeAddress splits each entry, and its result decides whether to ask again or go on to the
 * credit test and the confirmation. The two helpers work only on their arguments; file access and
 * dialogue stay in EnterDestination.
 */
#include "modules/talven/node_address.h"

#include <cstdint>
#include <string>

#include "common/little_endian.h"
#include "dos/dos.h"
#include "host/host.h"

namespace talven {

namespace {

constexpr std::uint32_t kNotGiven = 0xFFFF;
// AKA.COR is a few records; a file larger than this is not an address file.
constexpr std::size_t kLargestAkaFile = 65536 * kAkaRecordSize;
// The longest plain address, "65534:65534/65534.65534", has 23 characters and fits.
constexpr std::size_t kAddressEntryLength = 25;
// No node list exists: every address costs nothing and has no known system name.
constexpr std::int32_t kAddressCost = 0;
constexpr const char* kUnknownSystem = "not yet supported";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

AddressParse ParseNodeAddress(std::string_view text, const host::NodeAddress& defaults,
                              host::NodeAddress& result) {
  // Wider than the fields while parsing, so that "not given" can't be typed.
  std::uint32_t zone = kNotGiven, net = kNotGiven, node = kNotGiven, point = 0;
  // The last separator seen: 0 none, 1 ":", 2 "/", 3 "."; 4 once a number has ended the text.
  int state = 0;
  // Zone, net and node fall back to the defaults, but a point left out is 0, whatever the default
  // address has.
  auto store = [&] {
    result = {static_cast<std::uint16_t>(zone == kNotGiven ? defaults.zone : zone),
              static_cast<std::uint16_t>(net == kNotGiven ? defaults.net : net),
              static_cast<std::uint16_t>(node == kNotGiven ? defaults.node : node),
              static_cast<std::uint16_t>(point)};
  };
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '?') {
      if (state >= 2 && zone == kNotGiven) zone = defaults.zone;
      if (state >= 3 && net == kNotGiven) net = defaults.net;
      store();
      // The enum values follow the state: "3:632/?" arrives here with state 2 and gives 3,
      // BrowseNodes. Text after the "?" is not looked at.
      return static_cast<AddressParse>(state + 1);
    }
    std::uint32_t number = 0;
    const std::size_t start = i;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
      number = number * 10 + static_cast<std::uint32_t>(text[i] - '0');
      // Tested after each digit, so the next step computes at most 65534 * 10 + 9 and a long run
      // of digits can't wrap.
      if (number > kLargestAddressPart) return AddressParse::Invalid;
    }
    const bool hadDigits = i > start;
    if (i == text.size()) {
      // The last number has no separator after it, so the one before it decides: the 7 in "5.7" is
      // the point, the 5 in "632/5" the node.
      if (state == 3) {
        point = number;
      } else {
        node = number;
      }
      state = 4;
      break;
    }
    switch (text[i]) {
      case ':': zone = number; state = 1; break;
      case '/': net = number; state = 2; break;
      case '.':
        // ".7" has no digits before the dot, so node stays not given and takes the default instead
        // of 0.
        if (hadDigits) node = number;
        state = 3;
        break;
      default: return AddressParse::Invalid;
    }
    ++i;
  }
  store();
  return AddressParse::Complete;
}

std::optional<host::NodeAddress> AkaAddress(std::string_view akaFile, std::uint16_t akaIndex) {
  const std::size_t records = akaFile.size() / kAkaRecordSize;
  if (records == 0) return std::nullopt;
  // A 24-byte file has records 0 to 2, so index 3 falls back to record 0.
  const std::size_t index = akaIndex < records ? akaIndex : 0;
  const std::span<const std::uint8_t, kAkaRecordSize> r(
      reinterpret_cast<const std::uint8_t*>(akaFile.data()) + index * kAkaRecordSize,
      kAkaRecordSize);
  return host::NodeAddress{common::Get(r, aka_field::kZone), common::Get(r, aka_field::kNet),
                           common::Get(r, aka_field::kNode), common::Get(r, aka_field::kPoint)};
}

std::optional<host::NodeAddress> EnterDestination(std::uint16_t akaIndex) {
  const std::string akaPath = std::string(host::Data().SystemPath) + "AKA.COR";
  std::string akaBytes;
  {
    dos::FileSystem files;
    dos::File file = files.Open(akaPath, dos::Access::Read, dos::Share::DenyNone);
    if (!file.ok()) return std::nullopt;
    char buffer[4096];
    // A failed read ends the loop as the end of the file does, and the bytes read so far are used.
    // The limit, one record for each 16-bit index, stops the reading but does not reject the file.
    for (long n; (n = file.Read(buffer, sizeof buffer)) > 0 && akaBytes.size() < kLargestAkaFile;) {
      akaBytes.append(buffer, static_cast<std::size_t>(n));
    }
  }
  const std::optional<host::NodeAddress> defaults = AkaAddress(akaBytes, akaIndex);
  if (!defaults) return std::nullopt;

  for (const char* piece : {"\n\nEnter destination address. Browsing possible (eg. \x03" "3:? ",
                            "or \x03" "3:632/? ", "or \x03?", ")"}) {
    HostSetColour(0x03);
    HostPrintf("%s", piece);
  }
  const host::ConstUserView user(*host::Data().CurrentUser);
  // Left only by an empty entry or a confirmed address; each refusal asks again.
  for (;;) {
    HostSetColour(0x03);
    HostPrintf("\n\nDestination address \x03([[Zone:]Net/]Node[.Point])");
    HostSetColour(0x03);
    HostPrintf(": ");
    HostSetColour(0x0F);
    char entry[kAddressEntryLength + 1] = {};
    HostInputLine(entry, kAddressEntryLength, host::kInputText);
    if (entry[0] == '\0') return std::nullopt;

    host::NodeAddress address;
    switch (ParseNodeAddress(entry, *defaults, address)) {
      case AddressParse::Invalid:
        HostPrintf("\n\n\x11Invalid node address.\x07\n");
        continue;
      case AddressParse::BrowseZones:
        HostPrintf("\n\x07Unimplemented feature.  (sorry)\n");
        HostPrintf("\x07[\x05" "Enter\x07]\t");
        continue;
      case AddressParse::BrowseNets:
      case AddressParse::BrowseNodes:
      case AddressParse::BrowsePoints:
        continue;
      case AddressParse::Complete:
        break;
    }
    HostSetColour(0x03);
    HostPrintf("\n\nNode: \x03%u:%u/%u.%u \x07(%s)", address.zone, address.net, address.node,
               address.point, kUnknownSystem);
    HostSetColour(0x03);
    HostPrintf(" [%u credits] ", static_cast<unsigned>(kAddressCost));
    // The credit test in signed 32-bit terms; held in 64 bits so that no sum can wrap.
    const std::int64_t committed = static_cast<std::int64_t>(kAddressCost) + user.PendingCredit();
    // Equal amounts pass: with a cost of 0, 50 pending against a credit of 50 is accepted and 51
    // is not.
    if (committed > user.NetmailCredit()) {
      HostPrintf("\n\n\x01You do not have sufficient credit to send to this address.\n");
      continue;
    }
    HostPrintf(" \x07OK? ");
    if (HostAskYesNo(1)) return address;
  }
}

}  // namespace talven
