#include "programs/morrick/morrick.h"

#include "common/caller_log.h"
#include "common/caller_log_lock.h"
#include "common/ini_name.h"
#include "dos/dos.h"
#include "programs/morrick/strip_list.h"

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

}  // namespace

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

int Run(const char* corvane, std::string_view ownPath, std::FILE* err) {
  dos::FileSystem fs;
  const std::string systemDirectory = SystemDirectory(corvane, ownPath);

  dos::TextReader listText(fs.Open(common::IniNameFor(ownPath), dos::Access::Read,
                                   dos::Share::DenyNone));
  if (!listText.ok()) return kExitSetup;
  const StripList list = ReadStripList(listText);

  const std::string logPath = common::CallerLogPath(systemDirectory);
  dos::File writer = fs.Open(logPath, dos::Access::ReadWrite, dos::Share::DenyNone);
  if (!writer.ok()) {
    std::fprintf(err, "morrick: Error opening '%s'\n", logPath.c_str());
    return kExitSetup;
  }
  dos::File reader = fs.Open(logPath, dos::Access::Read, dos::Share::DenyNone);
  if (!reader.ok()) {
    std::fprintf(err, "morrick: Error opening '%s'\n", logPath.c_str());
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
  return kExitOk;
}

}  // namespace morrick
