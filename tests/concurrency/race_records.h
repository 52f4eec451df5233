// The records of the concurrency test, each one made again from its identity alone, so that a
// record that comes out torn, doubled or out of place shows.
#pragma once

#include <cstdint>
#include <string>

#include "common/caller_log.h"

namespace race {

inline constexpr const char* kStrippedByMorrick = "Ann Lee";
inline constexpr const char* kRemovedByPack = "Bob Kay";

// Every byte depends on the source (0 for the starting log, an appender's number otherwise) and
// the record's number within it; the source and the number stand in the upload and download
// fields, and one record in five of each source names a caller that a compaction removes.
inline common::CallerLogRecord Make(std::uint32_t source, std::uint32_t number) {
  common::CallerLogRecord r;
  const std::uint32_t seed = source * 2654435761u + number * 40503u;
  for (std::size_t i = 0; i < r.bytes.size(); ++i)
    r.bytes[i] = static_cast<std::uint8_t>((seed >> (i % 24)) + i * 13u);
  switch (number % 10) {
    case 3: r.setUserName(kStrippedByMorrick); break;
    case 7: r.setUserName(kRemovedByPack); break;
    default: r.setUserName("Caller " + std::to_string(source) + "/" + std::to_string(number));
  }
  r.setDownloadK(number);
  r.setUploadK(source);
  return r;
}

inline common::CallerLogRecord Original(std::uint32_t number) { return Make(0, number); }
inline common::CallerLogRecord Appended(std::uint32_t appender, std::uint32_t number) {
  return Make(appender, number);
}

inline bool Removed(const common::CallerLogRecord& r) {
  return common::CallerNamesEqual(r.userName(), kStrippedByMorrick) ||
         common::CallerNamesEqual(r.userName(), kRemovedByPack);
}

}  // namespace race
