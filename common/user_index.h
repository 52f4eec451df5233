// The host's user index USERSIDX.BBS (in the user-base directory), written by the host and
// searched by modules. A plain run of 8-byte records, one per record of the user file and in its
// order:
//   OFFSET  WIDTH  FIELD
//   0       u32    the checksum of the user's name (little-endian)
//   4       u32    the checksum of the user's alias, or of the name again when there is none
// A name's checksum: its first 35 characters with a to z made A to Z, through the CRC-32 register
// of common/name_crc.h from 0xFFFFFFFF. A look-up compares with either field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/little_endian.h"

namespace common {

inline constexpr std::string_view kUserIndexName = "USERSIDX.BBS";
inline constexpr std::size_t kIndexRecordSize = 8;
// How much of a name its checksum covers.
inline constexpr std::size_t kIndexNameLength = 35;

namespace index_field {
inline constexpr Field<std::uint32_t, 0> kName{};
inline constexpr Field<std::uint32_t, 4> kAlias{};
static_assert(kAlias.kEnd == kIndexRecordSize);
}  // namespace index_field

[[nodiscard]] std::uint32_t NameChecksum(std::string_view name);

}  // namespace common
