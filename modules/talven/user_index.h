// The search of the host's user index USERSIDX.BBS (in the user-base directory).
//
// USERSIDX.BBS is a plain run of 8-byte records, one per record of the user file and in its order:
//   OFFSET  WIDTH  FIELD
//   0       u32    checksum of one name of the user (little-endian)
//   4       u32    checksum of the user's other name
// The two fields hold the name's and the alias's checksums; a match in either is a match.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/little_endian.h"
#include "common/user_index.h"
#include "dos/dos.h"

namespace talven {

using common::kIndexNameLength;
using common::kIndexRecordSize;
using common::kUserIndexName;
using common::NameChecksum;
namespace index_field = common::index_field;

struct IndexSearch {
  enum class Outcome { Found, NotFound, Unreadable };
  Outcome outcome = Outcome::NotFound;
  std::int32_t record = -1;  // Found: the first record that matches
};

// One forward pass over the index at `dosPath`, read in large blocks, stopping at the first
// record whose either field equals `checksum`. A short last record is not compared; a read error
// ends the search like the end of the file. Unreadable: the file can't be opened.
[[nodiscard]] IndexSearch FindInUserIndex(dos::FileSystem& files, std::string_view dosPath,
                                          std::uint32_t checksum);

// The user record number of the user whose name or alias is `name`, or -1. When the index can't
// be opened the sysop sees a notice on the local screen and the result is -1; `indexUnreadable`,
// when given, tells that case apart.
[[nodiscard]] int LookUpUser(std::string_view name, bool* indexUnreadable = nullptr);

}  // namespace talven
