// The area listing scan: decides for each line of an area's listing whether it is free text or
// a file entry, finds the file's size and date, and hands the result to the list writers.
//
// Ordinary area: "NAME description"; size and date come from the area's directory.
// CD-ROM area:   "NAME size MM-DD-YY description"; no directory is searched.
// A line that is empty or begins with white space is text (blank lines, continuation lines of
// descriptions); so is a lone name with nothing after it. In an ordinary area a name that is not
// found is an off-line file when the line begins with a letter or digit, and text otherwise.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dos/dos.h"
#include "programs/quillet/file_area.h"
#include "programs/quillet/list_writer.h"

namespace quillet {

struct ScanContext {
  dos::FileSystem& fs;
  std::uint16_t newFileAge;  // N: files at most N days older than today are new
  std::uint32_t today;       // DayNumber of the start date
};

// What the scan reads of an area's record, taken out once for all the lines of its listing.
struct ListedArea {
  explicit ListedArea(const FileAreaRecord& area)
      : name(area.Name()), directory(area.Directory()), cdrom(area.CdromFlag() == 1) {}
  std::string_view name;
  std::string_view directory;
  bool cdrom;
};

// `newList` is null when the run makes no new-files list. `line` has no line end.
void ScanListingLine(ListWriter& allList, ListWriter* newList, const ListedArea& area,
                     std::string_view line, ScanContext& context);

// Whether the file path of a listed name in an ordinary area (the directory, a backslash unless
// it ends in one, the name) fits the host's 80-byte field (79 characters): a name whose path
// would not is treated as not found.
[[nodiscard]] bool FilePathFits(std::string_view directory, std::string_view name);

}  // namespace quillet
