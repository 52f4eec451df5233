// Small files read whole, with a limit: a tune or a header file that has grown huge (or is no
// such file at all) is refused instead of being read into memory.
#pragma once

#include <cstddef>
#include <string>

#include "dos/dos.h"

namespace dos {

enum class SmallFileStatus { Read, Missing, TooLarge, Failed };

struct SmallFile {
  SmallFileStatus status = SmallFileStatus::Missing;
  std::string bytes;  // the whole file when status is Read
};

// Reads the file at `dosPath` when it holds at most `limit` bytes.
[[nodiscard]] SmallFile ReadSmallFile(FileSystem& fs, const std::string& dosPath,
                                      std::size_t limit);

}  // namespace dos
