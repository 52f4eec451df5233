// The file areas of FILECFG.COR as Quillet reads them (the layout is in common/file_area.h), and
// which of them a run lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/file_area.h"

namespace quillet {

using common::FileAreaBytes;
using common::kFileAreaRecordSize;

// The longest path the host keeps: its path fields (these and the system directory) are 80 bytes
// with room for a terminating zero.
constexpr std::size_t kMaxPathLength = common::file_area::kTextWidth - 1;

// A view over one record's bytes; the bytes must outlive it.
class FileAreaRecord {
 public:
  explicit FileAreaRecord(const FileAreaBytes& bytes) : bytes_(bytes) {}

  [[nodiscard]] std::string_view Name() const {
    return common::GetText(bytes_, common::file_area::kName);
  }
  [[nodiscard]] std::string_view ListingPath() const {
    return common::GetText(bytes_, common::file_area::kListingPath);
  }
  [[nodiscard]] std::string_view Directory() const {
    return common::GetText(bytes_, common::file_area::kDirectory);
  }
  [[nodiscard]] std::uint16_t SecurityLevel() const {
    return common::Get(bytes_, common::file_area::kSecurityLevel);
  }
  [[nodiscard]] std::uint8_t CdromFlag() const {
    return common::Get(bytes_, common::file_area::kCdromFlag);
  }

 private:
  const FileAreaBytes& bytes_;
};

// Whether a run with this maximum security level and CD-ROM mode lists the area.
[[nodiscard]] bool IsAreaSelected(const FileAreaRecord& area, std::uint16_t maxSecurityLevel,
                                  std::uint16_t cdromMode);

}  // namespace quillet
