#include "dos/small_file.h"

#include <cerrno>

namespace dos {

SmallFile ReadSmallFile(FileSystem& fs, const std::string& dosPath, std::size_t limit) {
  SmallFile result;
  File file = fs.Open(dosPath, Access::Read, Share::DenyNone);
  if (!file.ok()) {
    result.status = file.error() == ENOENT ? SmallFileStatus::Missing : SmallFileStatus::Failed;
    return result;
  }
  // One byte more than the limit tells a file at the limit from a longer one, whatever the
  // length said when it was asked (the file may grow meanwhile).
  result.bytes.resize(limit + 1);
  std::size_t have = 0;
  for (;;) {
    const long n = file.Read(result.bytes.data() + have, result.bytes.size() - have);
    if (n < 0) {
      result.status = SmallFileStatus::Failed;
      result.bytes.clear();
      return result;
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
    if (have > limit) {
      result.status = SmallFileStatus::TooLarge;
      result.bytes.clear();
      return result;
    }
  }
  result.bytes.resize(have);
  result.status = SmallFileStatus::Read;
  return result;
}

}  // namespace dos
