// FILECFG.COR: the host's file-area configuration, one 266-byte record per area, in area order,
// with no header and no separators. Quillet only reads it.
//
//   offset width field
//        0    80 area name; empty (first byte 0) leaves the area out
//       80    80 listing path: the area's file listing, used exactly as stored
//      160    80 file directory: where the area's files are; empty leaves the area out
//      240     2 security level, unsigned 16-bit little-endian
//      242     4 (other host settings, not read)
//      246     1 CD-ROM flag: 0 ordinary disk, 1 CD-ROM, anything else leaves the area out
//      247    19 (other host settings, not read)
//
// Text fields are zero-terminated within their 80 bytes; a field with no zero byte is taken as
// all 80 bytes and never runs into the next field.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quillet {

constexpr std::size_t kFileAreaRecordSize = 266;
using FileAreaBytes = std::array<std::uint8_t, kFileAreaRecordSize>;

namespace file_area {
constexpr std::size_t kName = 0;
constexpr std::size_t kListingPath = 80;
constexpr std::size_t kDirectory = 160;
constexpr std::size_t kTextWidth = 80;
constexpr std::size_t kSecurityLevel = 240;
constexpr std::size_t kCdromFlag = 246;
static_assert(kDirectory + kTextWidth == kSecurityLevel);
static_assert(kCdromFlag < kFileAreaRecordSize);
}  // namespace file_area

// The longest path the host keeps: its path fields (these and the system directory) are 80 bytes
// with room for a terminating zero.
constexpr std::size_t kMaxPathLength = file_area::kTextWidth - 1;

// A view over one record's bytes; the bytes must outlive it.
class FileAreaRecord {
 public:
  explicit FileAreaRecord(const FileAreaBytes& bytes) : bytes_(bytes) {}

  [[nodiscard]] std::string_view Name() const { return Text(file_area::kName); }
  [[nodiscard]] std::string_view ListingPath() const { return Text(file_area::kListingPath); }
  [[nodiscard]] std::string_view Directory() const { return Text(file_area::kDirectory); }
  [[nodiscard]] std::uint16_t SecurityLevel() const;
  [[nodiscard]] std::uint8_t CdromFlag() const { return bytes_[file_area::kCdromFlag]; }

 private:
  [[nodiscard]] std::string_view Text(std::size_t offset) const;
  const FileAreaBytes& bytes_;
};

// Whether a run with this maximum security level and CD-ROM mode lists the area.
[[nodiscard]] bool IsAreaSelected(const FileAreaRecord& area, std::uint16_t maxSecurityLevel,
                                  std::uint16_t cdromMode);

}  // namespace quillet
