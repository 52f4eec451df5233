// The name checksum of the user index USERSIDX.BBS: the CRC-32 register over a name's bytes.
//
// Reflected polynomial 0xEDB88320 over the standard 256-entry table, the register starting where
// the caller says (0xFFFFFFFF for a name) and no inversion at the end, so a name's checksum is the
// bitwise complement of the usual CRC-32 of the same bytes. The host that writes the index and
// the module that searches it both use this one function, so the two can never disagree.
#pragma once

#include <cstddef>
#include <cstdint>

namespace common {

inline constexpr std::uint32_t kCrc32Start = 0xFFFFFFFFu;

// The register after `length` bytes, one table lookup per byte; a length of 0 returns `crc`.
[[nodiscard]] std::uint32_t UpdateCrc32(const void* bytes, std::size_t length, std::uint32_t crc);

}  // namespace common
