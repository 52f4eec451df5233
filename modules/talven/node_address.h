// The netmail destination: the node-address parser and the dialogue around it.
//
// AKA.COR (in SystemPath) holds the system's own addresses, one 8-byte record each:
//   OFFSET  WIDTH  FIELD
//   0       u16    zone
//   2       u16    net
//   4       u16    node
//   6       u16    point (not used as a default)
// Record i lies at offset i * 8; a message area names its own address by its AKA index.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "host/records.h"

namespace talven {

inline constexpr std::size_t kAkaRecordSize = 8;
namespace aka_field {
inline constexpr common::Field<std::uint16_t, 0> kZone{};
inline constexpr common::Field<std::uint16_t, 2> kNet{};
inline constexpr common::Field<std::uint16_t, 4> kNode{};
inline constexpr common::Field<std::uint16_t, 6> kPoint{};
static_assert(kPoint.kEnd == kAkaRecordSize);
}  // namespace aka_field
// The largest number an address part may have: 65535 is the parser's mark for a part not given.
inline constexpr std::uint32_t kLargestAddressPart = 65534;

enum class AddressParse : int {
  Complete = 0,      // an address; parts left out come from the default
  BrowseZones = 1,   // "?"
  BrowseNets = 2,    // "3:?"
  BrowseNodes = 3,   // "3:632/?" or "632/?"
  BrowsePoints = 4,  // "3:632/5.?"
  Invalid = -1,
};

// Parses one entry in the zone:net/node.point form. Separators may come in any order and more
// than once; each stores the number before it, and a later one overwrites an earlier one. A
// number above 65534, a blank, a sign or any other character makes the entry invalid. `result`
// is filled for Complete and holds the parts seen so far otherwise. No I/O.
[[nodiscard]] AddressParse ParseNodeAddress(std::string_view text, const host::NodeAddress& defaults,
                                            host::NodeAddress& result);

// The default address of an area from AKA.COR's bytes: record `akaIndex`, or record 0 when the
// index lies past the last whole record; nothing when the file holds no whole record. No I/O.
[[nodiscard]] std::optional<host::NodeAddress> AkaAddress(std::string_view akaFile,
                                                          std::uint16_t akaIndex);

// The whole dialogue: the area's own address from AKA.COR, the entry, the cost and credit test and
// the confirmation. Nothing (and no text) when the caller gave up with an empty entry, or AKA.COR
// can't be read or holds no address.
[[nodiscard]] std::optional<host::NodeAddress> EnterDestination(std::uint16_t akaIndex);

}  // namespace talven
