/*
 * Builds a board folder from a source folder: drive folders with their files, binary record files
 * in the system directory and a shell settings file. BuildBoard settles the output path and system
 * directory, lets BuildTree work through tree.txt, encodes the record sources and writes board.env
 * last. DrivePath turns DOS paths into host paths and collects the drive letters that board.env
 * exports. Failures travel up as false with a message in `error`, which must not be null; whatever
 * was made before a failure stays on disk.
 */
#include "examples/board/builder/board_build.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <sstream>
#include <vector>

#include "common/file_area.h"
#include "common/sections.h"
#include "dos/ascii.h"
#include "dos/dos.h"

namespace board {

namespace {

std::string Where(const std::string& file, int line) {
  return file + ":" + std::to_string(line) + ": ";
}

// A source file, whole, through the DOS file services (a host path maps onto itself).
bool ReadWholeFile(const std::string& path, std::string& out) {
  dos::FileSystem fs;
  std::optional<std::string> text = fs.ReadWholeFile(path);
  if (!text) return false;
  out = std::move(*text);
  return true;
}

// A trailing LF adds no empty line at the end, but empty lines in between are kept so that line
// numbers stay right: "a\n\nb\n" gives "a", "" and "b". A CR before the LF stays in the line.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

// Makes each folder on the way down, since mkdir creates only one level: "/a/b" calls it for "/a"
// and then "/a/b". EEXIST counts as success, so a board can be built over an earlier one. Empty
// parts, as in "a//b", are skipped.
bool MakeFolders(const std::string& path, std::string* error) {
  std::string sofar;
  std::size_t i = 0;
  if (!path.empty() && path[0] == '/') {
    sofar = "/";
    i = 1;
  }
  while (i <= path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    if (j > i) {
      sofar += path.substr(i, j - i);
      if (::mkdir(sofar.c_str(), 0755) != 0 && errno != EEXIST) {
        *error = "cannot create folder " + sofar + ": " + std::strerror(errno);
        return false;
      }
      sofar += '/';
    }
    i = j + 1;
  }
  return true;
}

// A bare file name or a file directly under the root has no parent to make.
bool MakeParent(const std::string& hostPath, std::string* error) {
  auto slash = hostPath.rfind('/');
  return slash == std::string::npos || slash == 0 || MakeFolders(hostPath.substr(0, slash), error);
}

// Sets the access and the modification time alike, to whole seconds.
bool SetDate(const std::string& hostPath, std::time_t when, std::string* error) {
  timespec times[2] = {{when, 0}, {when, 0}};
  if (::utimensat(AT_FDCWD, hostPath.c_str(), times, 0) != 0) {
    *error = "cannot date " + hostPath + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

// ---- Block files: "[kind]" starts a record, "key = value" sets one of its fields --------------

struct Field {
  std::string key;
  std::string value;
  int line = 0;
};

// `line` is where the [kind] stood; errors about the record as a whole point there, errors about
// one field use the field's own line.
struct Block {
  std::string kind;
  int line = 0;
  std::vector<Field> fields;
};

// The record sources in the syntax of the board's readable files (common/sections.h): "#"
// begins a comment line, and a value written in double quotes keeps the blanks at its ends.
bool ParseBlocks(const std::string& name, const std::string& text, std::vector<Block>& blocks,
                 std::string* error) {
  const common::SectionsSyntax syntax{.comments = "#", .quotedValues = true, .ctrlZEnds = false};
  const common::SectionsOutcome outcome =
      common::ReadSections(text, syntax, [&](const common::SectionsLine& line) {
        if (line.isSection) {
          blocks.push_back({std::string(line.section), line.number, {}});
          return true;
        }
        // A key before the first [kind] has no record to go into. Returning false stops the
        // reader, which then shows up as `stopped` below.
        if (blocks.empty()) return false;
        blocks.back().fields.push_back({std::string(line.key), std::string(line.value), line.number});
        return true;
      });
  if (outcome.fault || outcome.stopped) {
    *error = Where(name, outcome.line) + "expected [kind] or key = value";
    return false;
  }
  return true;
}

// Base 0 lets the sources write hex and octal: "0x10" is 16 and "010" is 8. A leading minus is
// refused explicitly because strtoul accepts it and wraps the value. `out` is set only on success.
bool ParseNumber(const std::string& text, unsigned long maxValue, unsigned long& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  unsigned long v = std::strtoul(text.c_str(), &end, 0);
  if (errno != 0 || *end != '\0' || v > maxValue || text[0] == '-') return false;
  out = v;
  return true;
}

// ---- Record kinds ----------------------------------------------------------------------------
//
// One source file per kind of host record; each is written as one binary file of fixed records
// into the system directory. A new kind (users, message areas, the caller log) is one more row
// in kRecordKinds and one encoder.

using Encoder = std::function<bool(const std::string& source, const Block&, std::vector<std::uint8_t>&,
                                   std::string*)>;

// Appends exactly one record to `out`, or nothing on failure. Fields left out keep the defaults of
// FileArea (empty text, 0), and when a key is repeated the last value wins.
bool EncodeAreaBlock(const std::string& source, const Block& block, std::vector<std::uint8_t>& out,
                     std::string* error) {
  FileArea area;
  for (const Field& f : block.fields) {
    unsigned long n = 0;
    if (f.key == "name") {
      area.name = f.value;
    } else if (f.key == "listing") {
      area.listing = f.value;
    } else if (f.key == "dir") {
      area.directory = f.value;
    } else if (f.key == "level") {
      if (!ParseNumber(f.value, 65535, n)) {
        *error = Where(source, f.line) + "level must be 0 to 65535";
        return false;
      }
      area.level = static_cast<std::uint16_t>(n);
    } else if (f.key == "cdrom") {
      if (!ParseNumber(f.value, 255, n)) {
        *error = Where(source, f.line) + "cdrom must be 0 to 255";
        return false;
      }
      area.cdrom = static_cast<std::uint8_t>(n);
    } else {
      *error = Where(source, f.line) + "unknown area field '" + f.key + "'";
      return false;
    }
  }
  FileAreaBytes bytes{};
  std::string why;
  // The encoder knows nothing of source lines, so its message gets the line of the block.
  if (!EncodeFileArea(area, bytes, &why)) {
    *error = Where(source, block.line) + why;
    return false;
  }
  out.insert(out.end(), bytes.begin(), bytes.end());
  return true;
}

struct RecordKind {
  const char* source;  // source file in the board's source folder
  const char* output;  // binary file in the system directory
  const char* block;   // the [kind] its blocks carry
  Encoder encode;
};

// Built on first use and then shared. `output` is later used as a C string, so the name constant
// behind it has to end in a zero byte.
const std::vector<RecordKind>& RecordKinds() {
  static const std::vector<RecordKind> kinds = {
      {"filecfg.txt", common::kFileAreaFileName.data(), "area", EncodeAreaBlock},
  };
  return kinds;
}

// ---- Paths and dates -------------------------------------------------------------------------

// "C:\BBS\FILES" -> "<out>/C/BBS/FILES". Only drive paths: everything a board holds lives on
// one of its drives.
bool DrivePath(const std::string& outDir, const std::string& dosPath, std::set<char>& drives,
               std::string& hostPath) {
  if (dosPath.size() < 3 || dosPath[1] != ':' || (dosPath[2] != '\\' && dosPath[2] != '/'))
    return false;
  char drive = dosPath[0];
  // Both "c:" and "C:" must lead to the same folder and the same DOSDRIVE_ variable. The case of
  // the rest of the path is kept.
  if (drive >= 'a' && drive <= 'z') drive = static_cast<char>(drive - 'a' + 'A');
  if (drive < 'A' || drive > 'Z') return false;
  drives.insert(drive);
  hostPath = outDir + "/" + drive;
  // Starts at the separator after the colon, which then follows the drive letter in the host path.
  // For "C:\" this gives "<out>/C/", and the loop below trims it to "<out>/C".
  for (std::size_t i = 2; i < dosPath.size(); ++i)
    hostPath += dosPath[i] == '\\' ? '/' : dosPath[i];
  while (hostPath.size() > 1 && hostPath.back() == '/') hostPath.pop_back();
  return true;
}

// "today", "today-3", "today+2" or "1994-01-05".
bool ParseDate(const std::string& text, std::time_t& when) {
  if (text.rfind("today", 0) == 0) {
    std::string rest = text.substr(5);
    if (rest.empty()) {
      when = DaysFromToday(0);
      return true;
    }
    if (rest[0] != '-' && rest[0] != '+') return false;
    unsigned long n = 0;
    // The limit of 100000 days keeps the conversion to int below in range. The sign was taken off
    // before, so "today--3" fails here.
    if (!ParseNumber(rest.substr(1), 100000, n)) return false;
    when = DaysFromToday(rest[0] == '-' ? -static_cast<int>(n) : static_cast<int>(n));
    return true;
  }
  int y = 0, m = 0, d = 0;
  char tail = 0;
  // `tail` catches anything after the day: "1994-01-05x" fills four values instead of three and is
  // refused.
  if (std::sscanf(text.c_str(), "%d-%d-%d%c", &y, &m, &d, &tail) != 3) return false;
  if (m < 1 || m > 12 || d < 1 || d > 31) return false;
  when = LocalNoon(y, m, d);
  return true;
}

// A CR goes in front of every LF, even if one is already there, so sources need bare LF line ends.
// The reserve allows for about one line end per 16 bytes and is only a guess that saves
// reallocations.
std::string ToDosText(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Nothing is special to the shell inside single quotes, so the backslashes of a DOS path survive.
// A single quote itself has to close the string, stand escaped and open it again: a'b becomes
// 'a'\''b'.
std::string ShellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

// tree.txt, one entry a line:
//   dir  PATH
//   file PATH SIZE DATE          a file of SIZE bytes (contents not written)
//   text PATH SOURCE [DATE]      SOURCE copied as DOS text: each LF becomes CR LF
//   raw  PATH SOURCE [DATE]      SOURCE copied byte for byte
bool BuildTree(const std::string& sourceDir, const std::string& outDir, std::set<char>& drives,
               std::string* error) {
  std::string text;
  if (!ReadWholeFile(sourceDir + "/tree.txt", text)) return true;  // a board without files
  int number = 0;
  for (const std::string& raw : SplitLines(text)) {
    // Counted before blank and comment lines are skipped, so messages give the true line.
    ++number;
    std::string line(dos::TrimBlanks(raw));
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::vector<std::string> w;
    // Words are split at whitespace, so neither a path nor a source name can contain a blank.
    for (std::string word; words >> word;) w.push_back(word);
    std::string at = Where("tree.txt", number);
    std::string host;
    if (w.size() < 2 || !DrivePath(outDir, w[1], drives, host)) {
      *error = at + "expected KIND X:\\PATH ...";
      return false;
    }
    const std::string& kind = w[0];
    if (kind == "dir") {
      if (w.size() != 2) {
        *error = at + "dir takes only a path";
        return false;
      }
      if (!MakeFolders(host, error)) return false;
    } else if (kind == "file") {
      unsigned long long size = 0;
      std::time_t when = 0;
      char* end = nullptr;
      if (w.size() != 4) {
        *error = at + "file takes PATH SIZE DATE";
        return false;
      }
      size = std::strtoull(w[2].c_str(), &end, 10);
      if (*end != '\0' || w[2][0] == '-') {
        *error = at + "bad size '" + w[2] + "'";
        return false;
      }
      if (!ParseDate(w[3], when)) {
        *error = at + "bad date '" + w[3] + "' (today, today-N, today+N or YYYY-MM-DD)";
        return false;
      }
      if (!MakeSizedFile(host, size, when, error)) return false;
    } else if (kind == "text" || kind == "raw") {
      // -1 stands for no DATE given; WriteWholeFile then leaves the file with the time of writing.
      std::time_t when = -1;
      std::string content;
      if (w.size() != 3 && w.size() != 4) {
        *error = at + kind + " takes PATH SOURCE [DATE]";
        return false;
      }
      if (!ReadWholeFile(sourceDir + "/" + w[2], content)) {
        *error = at + "cannot read source " + w[2];
        return false;
      }
      if (w.size() == 4 && !ParseDate(w[3], when)) {
        *error = at + "bad date '" + w[3] + "'";
        return false;
      }
      if (!WriteWholeFile(host, kind == "text" ? ToDosText(content) : content, when, error))
        return false;
    } else {
      *error = at + "unknown kind '" + kind + "' (dir, file, text, raw)";
      return false;
    }
  }
  return true;
}

}  // namespace

bool EncodeFileArea(const FileArea& area, FileAreaBytes& out, std::string* error) {
  namespace f = common::file_area;
  // Text is put in without padding, so this zero fill supplies the rest of each field and the
  // bytes no field here covers.
  out.fill(0);
  // Generic in `field` because the check needs the width of the field at hand. The length is
  // tested first so that the message can name the field and its size.
  auto put = [&](auto field, const std::string& text, const char* what) {
    if (text.size() > field.kWidth) {
      *error = std::string(what) + " is longer than its " + std::to_string(field.kWidth) +
               "-byte field";
      return false;
    }
    return common::PutText(out, field, text, common::Terminator::WhenRoom);
  };
  if (!put(f::kName, area.name, "name") || !put(f::kListingPath, area.listing, "listing") ||
      !put(f::kDirectory, area.directory, "dir"))
    return false;
  common::Put(out, f::kSecurityLevel, area.level);
  common::Put(out, f::kCdromFlag, area.cdrom);
  return true;
}

// mktime wants years since 1900 and months from 0, so 1994-01-05 becomes 94, 0, 5. With tm_isdst
// at -1 it works out itself whether daylight saving time applies on that date.
std::time_t LocalNoon(int year, int month, int day) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = 12;
  t.tm_isdst = -1;
  return std::mktime(&t);
}

std::time_t DaysFromToday(int days) {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  ::localtime_r(&now, &t);
  // Moving the calendar day instead of adding 86400 seconds a day keeps the result at noon when
  // the clocks change in between.
  t.tm_mday += days;  // mktime normalises across months and years
  t.tm_hour = 12;
  t.tm_min = t.tm_sec = 0;
  t.tm_isdst = -1;
  return std::mktime(&t);
}

bool MakeSizedFile(const std::string& hostPath, std::uint64_t size, std::time_t when,
                   std::string* error) {
  if (!MakeParent(hostPath, error)) return false;
  int fd = ::open(hostPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    *error = "cannot create " + hostPath + ": " + std::strerror(errno);
    return false;
  }
  // The file was just truncated to 0, so this extends it with a hole that reads as zeros.
  bool ok = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
  // Saved before close, which may change errno.
  int e = errno;
  ::close(fd);
  if (!ok) {
    *error = "cannot size " + hostPath + ": " + std::strerror(e);
    return false;
  }
  // The date is set without exception here; -1 has no special meaning as it does in
  // WriteWholeFile.
  return SetDate(hostPath, when, error);
}

bool WriteWholeFile(const std::string& hostPath, std::string_view bytes, std::time_t when,
                    std::string* error) {
  if (!MakeParent(hostPath, error)) return false;
  std::FILE* f = std::fopen(hostPath.c_str(), "wb");
  if (!f) {
    *error = "cannot create " + hostPath + ": " + std::strerror(errno);
    return false;
  }
  bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first in the expression so that it runs even after a failed write. It also
  // flushes the buffer, so a full disk may show only here.
  ok = std::fclose(f) == 0 && ok;
  if (!ok) {
    *error = "cannot write " + hostPath;
    return false;
  }
  // Dated after the close, because the flush would otherwise set a new modification time.
  return when == -1 || SetDate(hostPath, when, error);
}

bool BuildBoard(const std::string& sourceDir, const std::string& outDirIn, std::string* error) {
  std::string outDir = outDirIn;
  while (outDir.size() > 1 && outDir.back() == '/') outDir.pop_back();
  if (!MakeFolders(outDir, error)) return false;
  // board.env holds this path, and an absolute one keeps working from whatever folder the settings
  // are loaded. getcwd allocates the buffer itself here, hence the free.
  if (outDir[0] != '/') {
    char* cwd = ::getcwd(nullptr, 0);
    if (cwd) outDir = std::string(cwd) + "/" + outDir;
    std::free(cwd);
  }

  // board.txt: "system = C:\BBS", the system directory that the host's own files go into.
  std::string text;
  // Stands when there is no board.txt or it sets no system.
  std::string systemDir = "C:\\BBS";
  if (ReadWholeFile(sourceDir + "/board.txt", text)) {
    const common::SectionsSyntax syntax{.comments = "#", .quotedValues = false, .ctrlZEnds = false};
    const common::SectionsOutcome outcome =
        common::ReadSections(text, syntax, [&](const common::SectionsLine& line) {
          if (line.isSection || line.key != "system") return false;
          systemDir = line.value;
          return true;
        });
    if (outcome.fault || outcome.stopped) {
      *error = Where("board.txt", outcome.line) + "expected system = X:\\PATH";
      return false;
    }
  }
  std::set<char> drives;
  std::string systemHost;
  // Also puts the system directory's drive into `drives`, so it is exported even if tree.txt never
  // uses it.
  if (!DrivePath(outDir, systemDir, drives, systemHost)) {
    *error = "board.txt: the system directory must be a drive path such as C:\\BBS";
    return false;
  }
  if (!MakeFolders(systemHost, error)) return false;

  // Runs before the record files are written, so an encoded file replaces one that tree.txt put at
  // the same path.
  if (!BuildTree(sourceDir, outDir, drives, error)) return false;

  for (const RecordKind& kind : RecordKinds()) {
    // A missing source leaves its binary file alone, while a source without any block writes an
    // empty one.
    if (!ReadWholeFile(sourceDir + "/" + kind.source, text)) continue;
    std::vector<Block> blocks;
    if (!ParseBlocks(kind.source, text, blocks, error)) return false;
    std::vector<std::uint8_t> bytes;
    for (const Block& block : blocks) {
      if (block.kind != kind.block) {
        *error = Where(kind.source, block.line) + "expected [" + kind.block + "]";
        return false;
      }
      if (!kind.encode(kind.source, block, bytes, error)) return false;
    }
    std::string path = systemHost + "/" + kind.output;
    if (!WriteWholeFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                        -1, error))
      return false;
  }

  std::string env;
  // The set is ordered, so the lines come out by drive letter and the same board gives the same
  // text each time.
  for (char d : drives) env += std::string("export DOSDRIVE_") + d + "=" + ShellQuote(outDir + "/" + d) + "\n";
  // Trailing separators go, but three characters are kept so that the root stays "C:\" and does
  // not shrink to "C:", which in DOS means the drive's current directory.
  while (systemDir.size() > 3 && (systemDir.back() == '\\' || systemDir.back() == '/'))
    systemDir.pop_back();
  env += "export CORVANE=" + ShellQuote(systemDir) + "\n";
  // Written last, so a build that fails earlier does not write new settings.
  return WriteWholeFile(outDir + "/board.env", env, -1, error);
}

}  // namespace board
