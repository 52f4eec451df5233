// FILECFG.COR: the host's file-area configuration in its system directory, one 266-byte record
// per area, in area order, with no header and no separators. The files-list generator reads it;
// the sample-board builder writes it.
//
//   OFFSET  SIZE  FIELD           DESCRIPTION
//   0       80    name            area name; empty (first byte 0) leaves the area out
//   80      80    listing         the area's file listing, a DOS path used exactly as stored
//   160     80    directory       where the area's files are; empty leaves the area out
//   240     2     security level  u16; areas above the run's maximum are left out
//   242     4     -               other host settings; not read
//   246     1     CD-ROM flag     0 ordinary disk, 1 CD-ROM, anything else leaves the area out
//   247     19    -               other host settings; not read
//
// Text fields are zero-terminated within their 80 bytes; a field with no zero byte is taken as
// all 80 bytes and never runs into the next field. A record is always read as a whole block.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/little_endian.h"

namespace common {

inline constexpr std::size_t kFileAreaRecordSize = 266;
inline constexpr std::string_view kFileAreaFileName = "FILECFG.COR";
using FileAreaBytes = std::array<std::uint8_t, kFileAreaRecordSize>;

namespace file_area {
inline constexpr std::size_t kTextWidth = 80;
inline constexpr TextField<0, kTextWidth> kName{};
inline constexpr TextField<80, kTextWidth> kListingPath{};
inline constexpr TextField<160, kTextWidth> kDirectory{};
inline constexpr Field<std::uint16_t, 240> kSecurityLevel{};
inline constexpr Field<std::uint8_t, 246> kCdromFlag{};
static_assert(kName.kEnd == kListingPath.kOffset && kListingPath.kEnd == kDirectory.kOffset);
static_assert(kDirectory.kEnd == kSecurityLevel.kOffset);
static_assert(kCdromFlag.kEnd + 19 == kFileAreaRecordSize);
}  // namespace file_area

}  // namespace common
