#include "programs/quillet/listing_scan.h"

#include <array>

#include "common/day_number.h"
#include "programs/quillet/ascii.h"

namespace quillet {

namespace {

std::size_t SkipSpace(std::string_view s, std::size_t i) {
  while (i < s.size() && IsSpace(s[i])) ++i;
  return i;
}

// atoi over the characters from `i` to the end of the line.
int ReadNumber(std::string_view s, std::size_t i) {
  return static_cast<int>(ReadDecimal(s.substr(i)));
}

// What the name scan needs to know of a character: whether it ends the name (white space), and
// whether it keeps the name from being looked up. A listed name is a name in the area's own
// directory: one with wildcards, a path separator or a drive would find some other file.
enum CharClass : unsigned char { kPlain = 0, kEndsName = 1, kNotPlain = 2 };

constexpr std::array<unsigned char, 256> kCharClasses = [] {
  std::array<unsigned char, 256> classes{};
  for (int c = 0; c < 256; ++c) {
    if (IsSpace(static_cast<char>(c))) classes[static_cast<std::size_t>(c)] = kEndsName;
  }
  for (const char c : {'*', '?', '\\', '/', ':'})
    classes[static_cast<unsigned char>(c)] = kNotPlain;
  return classes;
}();

// The new-file test counts days with DayNumber, which reads years as 1980 to 2079; a directory
// date outside that span (possible on a host file system, never in a DOS directory) is taken at
// the span's nearer end, so that a file of 1975 does not count as one of 2075.
std::uint32_t FileDayNumber(int year, int month, int day) {
  if (year < 1980) return common::DayNumber(1980, 1, 1);
  if (year > 2079) return common::DayNumber(2079, 12, 31);
  return common::DayNumber(static_cast<unsigned>(year), static_cast<unsigned>(month),
                           static_cast<unsigned>(day));
}

}  // namespace

bool FilePathFits(std::string_view directory, std::string_view name) {
  const bool addSeparator = directory.empty() || directory.back() != '\\';
  return directory.size() + (addSeparator ? 1 : 0) + name.size() <= kMaxPathLength;
}

void ScanListingLine(ListWriter& allList, ListWriter* newList, const ListedArea& area,
                     std::string_view line, ScanContext& context) {
  const std::string_view areaName = area.name;
  if (line.empty() || IsSpace(line[0])) {
    allList.WriteLine(areaName, line);
    return;
  }
  std::size_t nameEnd = 0;
  unsigned char seen = kPlain;  // the classes met in the name
  while (nameEnd < line.size()) {
    const unsigned char c = kCharClasses[static_cast<unsigned char>(line[nameEnd])];
    if (c & kEndsName) break;
    seen |= c;
    ++nameEnd;
  }
  if (nameEnd == line.size()) {  // a lone name is free text
    allList.WriteLine(areaName, line);
    return;
  }
  const std::string_view name = line.substr(0, nameEnd);
  const std::size_t restStart = SkipSpace(line, nameEnd);
  const std::string_view rest = line.substr(restStart);

  FileEntry entry;
  entry.name = name;

  if (area.cdrom) {
    std::size_t i = 0;
    std::uint32_t size = 0;
    while (i < rest.size() && IsDigit(rest[i])) size = size * 10u + static_cast<std::uint32_t>(rest[i++] - '0');
    i = SkipSpace(rest, i);
    if (i == rest.size()) {  // nothing after the size
      allList.WriteLine(areaName, line);
      return;
    }
    // MM-DD-YY: the numbers start at the first, fourth and seventh character of the field and are
    // read from within the line; a short field gives what is there.
    const std::string_view date = rest.substr(i);
    entry.size = size;
    entry.month = date.size() > 0 ? ReadNumber(date, 0) : 0;
    entry.day = date.size() > 3 ? ReadNumber(date, 3) : 0;
    entry.year = static_cast<int>(
        static_cast<unsigned>(date.size() > 6 ? ReadNumber(date, 6) : 0) + 1900u);
    const std::size_t descStart = SkipSpace(date, date.size() < 8 ? date.size() : 8);
    entry.description = date.substr(descStart);
    allList.WriteEntry(areaName, entry);  // CD-ROM files are never new
    return;
  }

  std::optional<dos::DirEntry> found;
  if (seen == kPlain && FilePathFits(area.directory, name))
    found = context.fs.FindPlainFile(area.directory, name);

  bool isNew = false;
  if (found) {
    entry.size = found->size;
    entry.day = found->day;
    entry.month = found->month;
    entry.year = found->year;
    const std::uint32_t cutoff = context.today - context.newFileAge;  // wraps when N > today
    isNew = FileDayNumber(found->year, found->month, found->day) >= cutoff;
  } else if (IsLetterOrDigit(line[0])) {
    entry.size = kOffLine;
  } else {
    allList.WriteLine(areaName, line);
    return;
  }
  entry.description = rest;
  allList.WriteEntry(areaName, entry);
  if (isNew && newList) newList->WriteEntry(areaName, entry);
}

}  // namespace quillet
