// One area's listing through Quillet's scan, as a run reads it: the bytes as a listing file read
// through the DOS text reader in the same pieces, each line handed to the scan, both lists
// written, finished and closed. The area's directory holds a few files, so that names are found.
#pragma once

#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include <fuzzer/FuzzedDataProvider.h>

#include "common/day_number.h"
#include "dos/dos.h"
#include "fuzz/support/scratch_dir.h"
#include "programs/quillet/file_area.h"
#include "programs/quillet/list_writer.h"
#include "programs/quillet/listing_scan.h"

namespace fuzzsupport {

// A list is DOS text: every line feed follows a carriage return.
inline void RequireDosText(const std::string& list) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i] == '\n' && (i == 0 || list[i - 1] != '\r')) std::abort();
  }
}

inline void MakeAreaFolder(const std::string& dir) {
  ::mkdir(dir.c_str(), 0700);
  struct File {
    const char* name;
    std::size_t size;
    std::time_t modified;
  } files[] = {
      {"FILE1.ZIP", 3000, std::time(nullptr)},  // new
      {"old.txt", 10, 0},                       // 1970: before the day count's span
      {"future.arc", 70000, 4102444800 + 86400 * 400},  // 2101: after it
  };
  for (const File& f : files) {
    const std::string path = WriteScratchFile("area/" + std::string(f.name), std::string(f.size, 'x'));
    const struct utimbuf times = {f.modified, f.modified};
    ::utime(path.c_str(), &times);
  }
}

inline int ScanListing(const std::uint8_t* data, std::size_t size, std::uint8_t cdromFlag) {
  static const bool folderMade = (MakeAreaFolder(ScratchDir() + "area"), true);
  (void)folderMade;
  static const std::string header =
      WriteScratchFile("Quillet.HDR", "%s %-30s%.4s|\r\n%% 100%\r\n");

  FuzzedDataProvider input(data, size);
  const auto newFileAge = input.ConsumeIntegral<std::uint16_t>();
  const std::uint32_t today = input.ConsumeBool()
                                  ? common::DayNumber(2026, 3, 1)
                                  : input.ConsumeIntegral<std::uint32_t>();
  WriteScratchFile("LISTING", input.ConsumeRemainingBytesAsString());

  quillet::FileAreaBytes bytes{};
  const std::string areaName = "Fuzzed area";
  const std::string directory = ScratchDir() + "area";
  namespace file_area = common::file_area;
  (void)common::PutText(bytes, file_area::kName, areaName);
  (void)common::PutText(bytes, file_area::kDirectory, directory, common::Terminator::WhenRoom);
  common::Put(bytes, file_area::kCdromFlag, cdromFlag);
  const quillet::FileAreaRecord area(bytes);

  dos::FileSystem fs;
  quillet::ListWriter allList(fs, quillet::ListKind::AllFiles, header,
                              "Mon Jan 03 14:05:09 1994", "All areas");
  quillet::ListWriter newList(fs, quillet::ListKind::NewFiles, header,
                              "Mon Jan 03 14:05:09 1994", "All areas");
  int error = 0;
  if (!allList.Create(ScratchDir() + "ALLFILES.LST", &error) ||
      !newList.Create(ScratchDir() + "NEWFILES.LST", &error)) {
    std::abort();
  }
  quillet::ScanContext context{fs, newFileAge, today};
  const quillet::ListedArea listed(area);
  dos::TextReader listing(fs.Open(ScratchDir() + "LISTING", dos::Access::Read, dos::Share::DenyNone));
  std::string line;
  while (listing.ReadLine(line, 1023)) {
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (auto zero = line.find('\0'); zero != std::string::npos) line.resize(zero);
    quillet::ScanListingLine(allList, cdromFlag == 1 ? nullptr : &newList, listed, line, context);
  }
  allList.FinishArea(area.Name());
  newList.FinishArea(area.Name());
  (void)newList.Close();
  (void)allList.Close();
  RequireDosText(ReadScratchFile("ALLFILES.LST"));
  RequireDosText(ReadScratchFile("NEWFILES.LST"));
  return 0;
}

}  // namespace fuzzsupport
