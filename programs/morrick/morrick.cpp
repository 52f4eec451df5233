#include "programs/morrick/morrick.h"

#include <algorithm>
#include <cerrno>

#include "common/caller_log.h"
#include "common/caller_log_filter.h"
#include "common/caller_log_lock.h"
#include "common/ini_name.h"
#include "dos/ascii.h"
#include "dos/dos.h"
#include "programs/morrick/strip_list.h"

#ifndef CORVANE_VERSION
#define CORVANE_VERSION "0"
#endif

namespace morrick {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool HasDrive(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

void ReportFailure(std::FILE* err, const char* what, const std::string& path, int error) {
  std::fprintf(err, "morrick: Error %s '%s' - %s\n", what, path.c_str(),
               common::CallerLogErrorText(error).c_str());
}

// The log could not be opened: the specified line, and for a drive without its DOSDRIVE_X
// setting a second line that says so, since the first gives no reason.
void ReportOpenFailure(std::FILE* err, const dos::FileSystem& fs, const std::string& path,
                       int error) {
  std::fprintf(err, "morrick: Error opening '%s'\n", path.c_str());
  if (error == ENOENT && fs.UnmappedDrive(path))
    std::fprintf(err, "morrick: %s\n", fs.ErrorTextFor(path, error).c_str());
}

// A caller name for the terminal: code page 437 as UTF-8, a control byte as '?', so that a
// damaged record cannot send escape sequences.
std::string PrintableName(std::string_view name) {
  std::string safe(name);
  for (char& c : safe)
    if (dos::IsControl(c)) c = '?';
  return dos::Cp437ToUtf8(safe);
}

// -n: one pass over the log through a reading handle only, telling each call that a run would
// remove and the count. Positioning and read failures are told as in a run (a run would lose
// those records). Returns the exit code.
int DryRun(dos::File& reader, const StripList& list, const std::string& logPath, std::FILE* out,
           std::FILE* err) {
  const std::optional<std::int64_t> count = common::CountCallerLogRecords(reader);
  if (!count) {
    ReportFailure(err, "taking the length of", logPath, errno);
    return kExitRewrite;
  }
  constexpr auto kRecord = static_cast<std::int64_t>(common::kCallerLogRecordSize);
  const auto block = std::min<std::int64_t>(
      static_cast<std::int64_t>(common::kDefaultCompactBlockRecords), std::max<std::int64_t>(*count, 1));
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(block * kRecord));
  std::int64_t removed = 0, lost = 0;
  auto look = [&](std::int64_t index, const std::uint8_t* bytes) {
    const common::CallerLogView record(common::CallerLogBytes(bytes, common::kCallerLogRecordSize));
    if (!list.Contains(record)) return;
    ++removed;
    const common::CallerLogColumns columns = common::FormatCallerLogColumns(record, false);
    std::fprintf(out, "morrick: would remove call %lld: %s %s %s\n", static_cast<long long>(index),
                 columns.date, columns.login, PrintableName(record.userName()).c_str());
  };
  for (std::int64_t first = 0; first < *count; first += block) {
    const std::int64_t n = std::min(block, *count - first);
    const long got = reader.ReadAt(static_cast<std::uint64_t>(first * kRecord), buffer.data(),
                                   static_cast<std::size_t>(n * kRecord));
    const std::int64_t whole = got > 0 ? got / kRecord : 0;
    for (std::int64_t i = 0; i < whole; ++i) look(first + i, buffer.data() + i * kRecord);
    // A short block: the rest record by record, with the positioning and read checks.
    for (std::int64_t i = whole; i < n; ++i) {
      common::CallerLogRecord record;
      switch (common::ReadCallerLogRecord(reader, first + i, record)) {
        case common::ReadRecordResult::Ok:
          look(first + i, record.bytes.data());
          break;
        case common::ReadRecordResult::SeekFailed:
          std::fputs("morrick: Fatal seek error on BINLOG.FD!\n", err);
          ++lost;
          break;
        case common::ReadRecordResult::ShortRead:
          std::fputs("Fatal read error on BINLOG.FD!", err);
          ++lost;
          break;
      }
    }
  }
  std::fprintf(out, "morrick: would remove %lld of %lld calls", static_cast<long long>(removed),
               static_cast<long long>(*count));
  if (lost > 0) std::fprintf(out, " (%lld more could not be read)", static_cast<long long>(lost));
  std::fputs("; the log is unchanged\n", out);
  return kExitOk;
}

constexpr const char* kHelp =
    "usage: morrick [-v] [-n] [--help] [--version]\n"
    "Removes every call of the callers named in the name list from the caller log BINLOG.CV in\n"
    "the system directory ($CORVANE, or the program's own folder without it) and compacts the\n"
    "log in place. Silent when it succeeds.\n"
    "\n"
    "  -v, --verbose     report \"removed N of M calls\" on standard output\n"
    "  -n, --dry-run     list the calls that would be removed and change nothing\n"
    "  -?, -h, --help    this text\n"
    "      --version     the version\n"
    "\n"
    "The name list is the program's path with .INI (one caller name a line; lines that start\n"
    "with white space, % or ; are skipped).\n";

constexpr const char* kHelpEnd =
    "Exit codes: 0 success, 1 no name list, the log can't be opened or a bad option,\n"
    "3 the log could not be rewritten (its length is left as it was).\n";

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine cl;
  auto fail = [&cl](std::string message) {
    cl.action = CommandLine::Action::Error;
    cl.error = std::move(message);
    return cl;
  };
  for (const std::string& arg : args) {
    if (arg == "--") break;  // what follows is ignored, like any other word
    if (arg.size() < 2 || arg[0] != '-') continue;
    if (arg == "--help" || arg == "-?" || arg == "-h") {
      cl.action = CommandLine::Action::Help;
      return cl;
    }
    if (arg == "--version") {
      cl.action = CommandLine::Action::Version;
      return cl;
    }
    if (arg == "--verbose") {
      cl.options.verbose = true;
    } else if (arg == "--dry-run") {
      cl.options.dryRun = true;
    } else if (arg[1] == '-') {
      return fail("unknown option " + arg);
    } else {
      for (std::size_t i = 1; i < arg.size(); ++i) {
        if (arg[i] == 'v') {
          cl.options.verbose = true;
        } else if (arg[i] == 'n') {
          cl.options.dryRun = true;
        } else {
          return fail(std::string("unknown option -") + arg[i]);
        }
      }
    }
  }
  return cl;
}

std::string SystemDirectory(const char* corvane, std::string_view ownPath) {
  std::string dir;
  if (corvane) {
    dir = corvane;
  } else {
    std::size_t last = ownPath.find_last_of("\\/");
    if (last != std::string_view::npos) dir = ownPath.substr(0, last);
  }
  if (dir.empty() || IsSeparator(dir.back())) return dir;
  // Join with the kind of separator the path already uses, so that the path in a message reads
  // naturally: C:\BBS gives C:\BBS\, /srv/bbs gives /srv/bbs/.
  std::size_t last = dir.find_last_of("\\/");
  char separator = last != std::string::npos ? dir[last] : HasDrive(dir) ? '\\' : '/';
  dir += separator;
  return dir;
}

int Run(const char* corvane, std::string_view ownPath, std::FILE* err, const Options& runOptions,
        std::FILE* out) {
  dos::FileSystem fs;
  const std::string systemDirectory = SystemDirectory(corvane, ownPath);

  dos::TextReader listText(fs.Open(common::IniNameFor(ownPath), dos::Access::Read,
                                   dos::Share::DenyNone));
  if (!listText.ok()) return kExitSetup;
  const StripList list = ReadStripList(listText);

  const std::string logPath = common::CallerLogPath(systemDirectory);
  if (runOptions.dryRun) {
    dos::File reader = fs.Open(logPath, dos::Access::Read, dos::Share::DenyNone);
    if (!reader.ok()) {
      ReportOpenFailure(err, fs, logPath, reader.error());
      return kExitSetup;
    }
    return DryRun(reader, list, logPath, out, err);
  }
  dos::File writer = fs.Open(logPath, dos::Access::ReadWrite, dos::Share::DenyNone);
  if (!writer.ok()) {
    ReportOpenFailure(err, fs, logPath, writer.error());
    return kExitSetup;
  }
  dos::File reader = fs.Open(logPath, dos::Access::Read, dos::Share::DenyNone);
  if (!reader.ok()) {
    ReportOpenFailure(err, fs, logPath, reader.error());
    return kExitSetup;
  }

  common::CompactOptions options;
  options.slotWrite = common::SlotWrite::SkipWhenInPlace;  // a record in its slot stays untouched
  options.seekFailed = [err](std::int64_t) {
    std::fputs("morrick: Fatal seek error on BINLOG.FD!\n", err);
  };
  options.readFailed = [err](std::int64_t) { std::fputs("Fatal read error on BINLOG.FD!", err); };
  const common::CallerLogKeep keep = [&list](const common::CallerLogView& record) {
    return !list.Contains(record);
  };
  const common::CompactResult result = common::CompactCallerLog(reader, writer, keep, options);
  reader.Close();

  switch (result.outcome) {
    case common::CompactOutcome::Ok:
      break;
    case common::CompactOutcome::LengthFailed:
      ReportFailure(err, "taking the length of", logPath, result.error);
      return kExitRewrite;
    case common::CompactOutcome::WriteFailed:
      ReportFailure(err, "writing", logPath, result.error);
      return kExitRewrite;
    case common::CompactOutcome::SetLengthFailed:
      ReportFailure(err, "setting the length of", logPath, result.error);
      return kExitRewrite;
    case common::CompactOutcome::Busy:
      std::fprintf(err, "morrick: '%s' is being compacted by another program; nothing was done\n",
                   logPath.c_str());
      return kExitSetup;
    case common::CompactOutcome::LockFailed:
      ReportFailure(err, "locking", logPath, result.error);
      return kExitRewrite;
  }
  if (!writer.Close()) {
    ReportFailure(err, "closing", logPath, writer.error());
    return kExitRewrite;
  }
  if (runOptions.verbose) {
    std::fprintf(out, "morrick: removed %lld of %lld calls", static_cast<long long>(result.removed),
                 static_cast<long long>(result.examined));
    if (result.lost > 0)
      std::fprintf(out, " (%lld more could not be read)", static_cast<long long>(result.lost));
    std::fputc('\n', out);
  }
  return kExitOk;
}

int Main(const std::vector<std::string>& args, const char* corvane, std::string_view ownPath,
         std::FILE* out, std::FILE* err) {
  const CommandLine cl = ParseCommandLine(args);
  switch (cl.action) {
    case CommandLine::Action::Help:
      std::fputs(kHelp, out);
      std::fprintf(out, "This program reads its name list from %s.\n",
                   common::IniNameFor(ownPath).c_str());
      std::fputs(kHelpEnd, out);
      return kExitOk;
    case CommandLine::Action::Version:
      std::fputs("morrick (Corvane Tools) " CORVANE_VERSION "\n", out);
      return kExitOk;
    case CommandLine::Action::Error:
      std::fprintf(err, "morrick: %s\nTry 'morrick --help' for more information.\n",
                   cl.error.c_str());
      return kExitSetup;
    case CommandLine::Action::Run:
      break;
  }
  return Run(corvane, ownPath, err, cl.options, out);
}

}  // namespace morrick
