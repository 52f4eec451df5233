#include "modules/talven/user_index.h"

#include <algorithm>
#include <memory>
#include <string>

#include "common/caller_log.h"
#include "common/little_endian.h"
#include "host/host.h"

namespace talven {

namespace {

// 16384 records (128 KiB) a read: one pass with as few system calls as cat makes, little memory.
constexpr std::size_t kBlockRecords = 16384;

}  // namespace

IndexSearch FindInUserIndex(dos::FileSystem& files, std::string_view dosPath,
                            std::uint32_t checksum) {
  dos::File file = files.Open(dosPath, dos::Access::Read, dos::Share::DenyNone);
  if (!file.ok()) return {IndexSearch::Outcome::Unreadable, -1};
  auto block = std::make_unique<std::uint8_t[]>(kBlockRecords * kIndexRecordSize);
  std::size_t held = 0;  // bytes of a record cut by the end of the previous block
  std::int64_t record = 0;
  for (;;) {
    const long n = file.Read(block.get() + held, kBlockRecords * kIndexRecordSize - held);
    if (n <= 0) break;  // the end, or a read error: both end the search
    held += static_cast<std::size_t>(n);
    const std::size_t whole = held / kIndexRecordSize;
    for (std::size_t i = 0; i < whole; ++i, ++record) {
      const std::span<const std::uint8_t, kIndexRecordSize> r(block.get() + i * kIndexRecordSize,
                                                             kIndexRecordSize);
      if (common::Get(r, index_field::kName) == checksum ||
          common::Get(r, index_field::kAlias) == checksum) {
        // Record numbers are 16-bit on the host; a larger index still answers correctly here.
        return {IndexSearch::Outcome::Found, static_cast<std::int32_t>(std::min<std::int64_t>(record, INT32_MAX))};
      }
    }
    const std::size_t rest = held - whole * kIndexRecordSize;
    std::copy_n(block.get() + whole * kIndexRecordSize, rest, block.get());
    held = rest;
  }
  return {IndexSearch::Outcome::NotFound, -1};
}

int LookUpUser(std::string_view name, bool* indexUnreadable) {
  const std::uint32_t checksum = NameChecksum(name);
  const std::string path = host::Config().UserBasePath() + std::string(kUserIndexName);
  dos::FileSystem files;
  const IndexSearch search = FindInUserIndex(files, path, checksum);
  if (indexUnreadable != nullptr) *indexUnreadable = search.outcome == IndexSearch::Outcome::Unreadable;
  if (search.outcome == IndexSearch::Outcome::Unreadable) {
    const bool remote = HostSetRemoteOutput(false);
    HostPrintf("\x01SYSOP: Can't open '%s' (userbase index)\n", path.c_str());
    HostSetRemoteOutput(remote);
    return -1;
  }
  return search.outcome == IndexSearch::Outcome::Found ? search.record : -1;
}

}  // namespace talven
