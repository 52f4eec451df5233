/*
 * Folds up to 35 characters into a local buffer and checksums them; an empty name gives the start
 * value, kCrc32Start.
 */
#include "common/user_index.h"

#include <algorithm>

#include "common/name_crc.h"
#include "dos/ascii.h"

namespace common {

std::uint32_t NameChecksum(std::string_view name) {
  char buffer[kIndexNameLength];
  const std::size_t length = std::min(name.size(), kIndexNameLength);
  for (std::size_t i = 0; i < length; ++i) buffer[i] = dos::UpperAscii(name[i]);
  return UpdateCrc32(buffer, length, kCrc32Start);
}

}  // namespace common
