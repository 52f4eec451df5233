#include "programs/quillet/file_area.h"

namespace quillet {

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
