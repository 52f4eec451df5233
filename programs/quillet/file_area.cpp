#include "programs/quillet/file_area.h"

#include <cstring>

#include "common/little_endian.h"

namespace quillet {

std::string_view FileAreaRecord::Text(std::size_t offset) const {
  const auto* start = reinterpret_cast<const char*>(bytes_.data() + offset);
  const void* zero = std::memchr(start, 0, file_area::kTextWidth);
  std::size_t length = zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - start)
                            : file_area::kTextWidth;
  return {start, length};
}

std::uint16_t FileAreaRecord::SecurityLevel() const {
  return common::GetU16Le(bytes_.data() + file_area::kSecurityLevel);
}

bool IsAreaSelected(const FileAreaRecord& area, std::uint16_t maxSecurityLevel,
                    std::uint16_t cdromMode) {
  if (area.Name().empty()) return false;
  if (area.Directory().empty()) return false;
  if (area.SecurityLevel() > maxSecurityLevel) return false;
  std::uint8_t cdrom = area.CdromFlag();
  if (cdrom == 1 && cdromMode == 0) return false;  // ordinary areas only
  if (cdrom == 0 && cdromMode == 2) return false;  // CD-ROM areas only
  return cdrom == 0 || cdrom == 1;                 // any other flag: never listed
}

}  // namespace quillet
