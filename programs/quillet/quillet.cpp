#include "programs/quillet/quillet.h"

#include <ctime>
#include <utility>

#include "common/day_number.h"
#include "dos/dos.h"
#include "programs/quillet/command_line.h"
#include "programs/quillet/file_area.h"
#include "programs/quillet/header_template.h"
#include "programs/quillet/list_writer.h"
#include "programs/quillet/listing_scan.h"

#ifndef CORVANE_VERSION
#define CORVANE_VERSION "0"
#endif

namespace quillet {

namespace {

constexpr std::size_t kListingChunk = 1023;  // a longer listing line is read as several

void PrintUsage(std::FILE* to) {
  std::fputs(
      "Quillet v1.0; Files List Generator for Corvane v2.0\n"
      "Copyright (C) 1994 the Corvane Tools team\n"
      "Usage:\n"
      "  Quillet [-p path] [-n X] [-s X] { FILELIST } { NEWLIST }\n"
      "Where:\n"
      "  -p path   Sets CORVANE path to 'path' (default=%CORVANE%)\n"
      "  -n X      Sets age of new files to 'X' (default=30)\n"
      "  -s X      Sets maximum securty level to 'X' (default=60)\n"
      "  -h path   Inserts file into both lists (default=Quillet.hdr)\n"
      "  -ha path  Inserts file into allfiles list (default=Quillet.hdr)\n"
      "  -hn path  Inserts file into newfiles list (default=Quillet.hdr)\n"
      "  -c        Include CDROM areas in listing (default=Skip CDROMs)\n"
      "  -o        List only CDROM areas in listing (default=Non-CDROM areas)\n"
      "  FILELIST  Full path to list file (default=ALLFILES.LST)\n"
      "  NEWLIST   Full path to new files (default=NEWFILES.LST)\n",
      to);
}

// --help: the usage text, then what the Linux build adds, on standard output.
void PrintHelp(std::FILE* out) {
  PrintUsage(out);
  std::fputs(
      "Also:\n"
      "  --utf8    Writes both lists in UTF-8 with LF line ends (default=CP437, CR LF)\n"
      "  --        Ends the options: what follows are lists, even when they begin with - or /\n"
      "  --help    Shows this text\n"
      "  --version Shows the version\n"
      "Options begin with - or /, so give an absolute list path after --:\n"
      "  Quillet -n 14 -- /srv/bbs/ALLFILES.LST /srv/bbs/NEWFILES.LST\n"
      "Exit codes: 0 a complete run, 1 the usage text or a value over 79 characters,\n"
      "2 FILECFG.COR cannot be opened or a list cannot be created.\n",
      out);
}

// The directory part of the program's path: up to its last separator ("\" or "/"), or empty.
std::string DirectoryOf(const std::string& path) {
  auto last = path.find_last_of("\\/");
  return last == std::string::npos ? std::string() : path.substr(0, last);
}

const char* SelectionTitle(std::uint16_t cdromMode) {
  if (cdromMode == 0) return "Non-CDROM";
  if (cdromMode == 1) return "All Areas";
  return "CDROM Only";
}

// A value that does not fit its field is refused rather than cut: a cut path names another file.
bool Fits(std::FILE* err, const char* what, const std::string& value) {
  if (value.size() <= kMaxPathLength) return true;
  std::fprintf(err, "Quillet: %s is longer than %zu characters - '%s'\n", what, kMaxPathLength,
               value.c_str());
  return false;
}

}  // namespace

int RunQuillet(const std::vector<std::string>& args, const RunEnvironment& env) {
  const std::time_t now = std::time(nullptr);
  std::tm start{};
  ::localtime_r(&now, &start);
  const std::uint32_t today = common::DayNumber(static_cast<unsigned>(start.tm_year + 1900),
                                                static_cast<unsigned>(start.tm_mon + 1),
                                                static_cast<unsigned>(start.tm_mday));

  Settings settings;
  settings.systemDirectory = env.corvane ? *env.corvane : DirectoryOf(env.programPath);

  ParseResult parsed = ParseArguments(args, settings);
  if (parsed.outcome == ParseOutcome::Invalid) {
    std::fprintf(env.err, "Quillet: Invalid command line argument - '%c'\n", parsed.invalidOption);
    PrintUsage(env.err);
    return 1;
  }
  if (parsed.outcome == ParseOutcome::Usage) {
    PrintUsage(env.err);
    return 1;
  }
  if (parsed.outcome == ParseOutcome::Help) {
    PrintHelp(env.out);
    return 0;
  }
  if (parsed.outcome == ParseOutcome::Version) {
    std::fputs("Quillet v1.0 (Corvane Tools) " CORVANE_VERSION "\n", env.out);
    return 0;
  }
  FillDefaults(settings);
  const std::string configPath = ConfigPath(settings.systemDirectory);
  if (!Fits(env.err, "the system directory", settings.systemDirectory) ||
      !Fits(env.err, "the configuration file path", configPath) ||
      !Fits(env.err, "the all-files list path", settings.allListPath) ||
      !Fits(env.err, "the new-files list path", settings.newListPath) ||
      !Fits(env.err, "the all-files header path", settings.allHeaderPath) ||
      !Fits(env.err, "the new-files header path", settings.newHeaderPath))
    return 1;

  dos::FileSystem fs;  // one for the run: each directory is read once
  dos::File config = fs.Open(configPath, dos::Access::Read, dos::Share::DenyNone);
  if (!config.ok()) {
    std::fprintf(env.err, "Quillet: can't access %s - %s\n", configPath.c_str(),
                 fs.ErrorTextFor(configPath, config.error()).c_str());
    return 2;
  }

  const bool makeNewList = settings.cdromMode != 2;
  const std::string startText = StartTimeText(start);
  const char* selection = SelectionTitle(settings.cdromMode);
  const ListEncoding encoding = settings.utf8 ? ListEncoding::Utf8Lf : ListEncoding::Cp437CrLf;
  ListWriter allList(fs, ListKind::AllFiles, settings.allHeaderPath, startText, selection,
                     encoding);
  ListWriter newList(fs, ListKind::NewFiles, settings.newHeaderPath, startText, selection,
                     encoding);
  auto create = [&env, &fs](ListWriter& list, const std::string& path) {
    int error = 0;
    if (list.Create(path, &error)) return true;
    std::fprintf(env.err, "Quillet: Fatal error creating %s - %s\n", path.c_str(),
                 fs.ErrorTextFor(path, error).c_str());
    return false;
  };
  if (!create(allList, settings.allListPath)) return 2;
  // A new-files list that cannot be created leaves the all-files list behind, empty.
  if (makeNewList && !create(newList, settings.newListPath)) return 2;
  ListWriter* newListOrNone = makeNewList ? &newList : nullptr;

  std::fputs("Quillet: Processing file areas... (use -? switch for help)\n", env.out);

  ScanContext context{fs, settings.newFileAge, today};
  std::uint16_t areaNumber = 0;
  // The records are read a block of them at a time; a part record at the end is no area.
  constexpr std::size_t kRecordsARead = 64;
  static_assert(sizeof(FileAreaBytes) == kFileAreaRecordSize);
  std::vector<FileAreaBytes> block(kRecordsARead);
  std::size_t inBlock = 0, nextInBlock = 0;
  std::string line;
  for (;;) {
    if (nextInBlock == inBlock) {
      const long got = config.Read(block.data(), block.size() * sizeof(FileAreaBytes));
      if (got <= 0) break;
      inBlock = static_cast<std::size_t>(got) / sizeof(FileAreaBytes);
      nextInBlock = 0;
      if (inBlock == 0) break;
    }
    ++areaNumber;
    const FileAreaRecord area(block[nextInBlock++]);
    if (!IsAreaSelected(area, settings.maxSecurityLevel, settings.cdromMode)) continue;
    const std::string name(area.Name());
    std::fprintf(env.out, "%04u: %s", static_cast<unsigned>(areaNumber), name.c_str());

    const std::string listingPath(area.ListingPath());
    dos::File listingFile = fs.Open(listingPath, dos::Access::Read, dos::Share::DenyNone);
    if (!listingFile.ok()) {
      std::fflush(env.out);  // the area's number and name come before the reason
      std::fprintf(env.err, " (skipped)\n  Can't access list '%s' %s\n", listingPath.c_str(),
                   fs.ErrorTextFor(listingPath, listingFile.error()).c_str());
    } else {
      dos::TextReader listing(std::move(listingFile));
      const ListedArea listed(area);
      while (listing.ReadLine(line, kListingChunk)) {
        if (!line.empty() && line.back() == '\n') line.pop_back();
        // A NUL byte ends the line's text, as it ends a C string.
        if (auto zero = line.find('\0'); zero != std::string::npos) line.resize(zero);
        ScanListingLine(allList, newListOrNone, listed, line, context);
      }
      std::fprintf(env.out, ", %u files, %u new.\n", static_cast<unsigned>(allList.AreaFileCount()),
                   static_cast<unsigned>(makeNewList ? newList.AreaFileCount() : 0));
    }
    allList.FinishArea(name);
    if (makeNewList) newList.FinishArea(name);
    // Done with the area's folder: its names are let go, so that the run holds one area's
    // names at a time however many areas the board has.
    fs.Release(area.Directory());
    // A list that cannot be written is incomplete whatever follows: the run ends here.
    if (allList.error() != 0 || (makeNewList && newList.error() != 0)) break;
  }

  auto finish = [&env](ListWriter& list, const std::string& path) {
    if (list.Close()) return true;
    std::fprintf(env.err, "Quillet: Fatal error writing %s - %s\n", path.c_str(),
                 dos::ErrorText(list.error()).c_str());
    return false;
  };
  bool written = true;
  if (makeNewList) written = finish(newList, settings.newListPath);
  written = finish(allList, settings.allListPath) && written;
  return written ? 0 : 2;
}

}  // namespace quillet
