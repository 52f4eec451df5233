#include "programs/binlog/listing.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>

#include <sys/stat.h>

#include "common/caller_log.h"
#include "dos/dos.h"
#include "programs/binlog/binlog.h"
#include "programs/binlog/json_lines.h"
#include "programs/binlog/output.h"
#include "programs/binlog/text_lines.h"

namespace binlog {

namespace {

constexpr auto kRecord = static_cast<std::int64_t>(common::kCallerLogRecordSize);

std::string DefaultLog(const char* corvane) {
  if (corvane == nullptr || *corvane == '\0') return std::string(common::kCallerLogFileName);
  std::string dir = corvane;
  if (dir.back() != '\\' && dir.back() != '/') {
    // Joined with the separator the path already uses: C:\BBS gives C:\BBS\BINLOG.CV.
    std::size_t last = dir.find_last_of("\\/");
    const bool drive = dir.size() >= 2 && dir[1] == ':';
    dir += last != std::string::npos ? dir[last] : drive ? '\\' : '/';
  }
  return common::CallerLogPath(dir);
}

}  // namespace

int List(const Options& options, const char* corvane, int out, std::FILE* err) {
  const std::string path = options.log ? *options.log : DefaultLog(corvane);
  dos::FileSystem fs;
  dos::File log = fs.Open(path, dos::Access::Read, dos::Share::DenyNone);
  const std::int64_t length = log.ok() ? log.Length() : -1;
  if (length < 0) {
    int error = log.ok() ? errno : log.error();
    // The DOS layer refuses what is not a plain file as DOS would (access denied); on the shell a
    // directory given by mistake is better named as such.
    struct stat info {};
    if (const auto host = fs.HostPath(path);
        host && ::stat(host->c_str(), &info) == 0 && S_ISDIR(info.st_mode))
      error = EISDIR;
    std::fprintf(err, "binlog: can't open %s: %s\n", path.c_str(),
                 fs.ErrorTextFor(path, error).c_str());
    return kExitFile;
  }
  const std::int64_t count = length / kRecord;

  Output output(out);
  if (!options.json && options.header) WriteHeader(output);

  const auto block = static_cast<std::int64_t>(common::kDefaultCompactBlockRecords);
  common::CallerLogBlock records;
  int status = kExitOk;
  auto show = [&](std::int64_t index) {
    const common::CallerLogView record = records.View(index);
    if (!options.selection.IsSelected(record)) return;
    if (options.json)
      WriteJson(output, index, record);
    else
      WriteLine(output, index, record, options.dayFirst);
  };
  // Records [first, first + n) into the block; the number of whole records that arrived.
  auto readBlock = [&](std::int64_t first, std::int64_t n) -> std::int64_t {
    const std::int64_t whole = records.Read(log, first, n);
    if (whole == n) return n;
    if (records.failed())
      std::fprintf(err, "binlog: read error in %s at record %lld: %s\n", path.c_str(),
                   static_cast<long long>(first), dos::ErrorText(records.error()).c_str());
    else
      std::fprintf(err, "binlog: %s ended at record %lld of %lld: it was cut while being read\n",
                   path.c_str(), static_cast<long long>(first + whole),
                   static_cast<long long>(count));
    status = kExitFile;
    return whole;
  };

  if (!options.reverse) {
    for (std::int64_t first = 0; first < count && status == kExitOk && output.error() == 0;
         first += block) {
      const std::int64_t n = std::min(block, count - first);
      const std::int64_t whole = readBlock(first, n);
      for (std::int64_t j = 0; j < whole; ++j) show(first + j);
    }
  } else {
    for (std::int64_t end = count; end > 0 && status == kExitOk && output.error() == 0;
         end -= block) {
      const std::int64_t n = std::min(block, end);
      const std::int64_t first = end - n;
      // A block that came back short is not shown: its last records, the first ones due, are
      // missing.
      if (readBlock(first, n) != n) break;
      for (std::int64_t j = n - 1; j >= 0; --j) show(first + j);
    }
  }
  if (!output.Flush()) {
    // A reader that went away (a pager quit, `head` done) is no failure worth a message.
    if (output.error() != EPIPE)
      std::fprintf(err, "binlog: can't write the output: %s\n",
                   dos::ErrorText(output.error()).c_str());
    return kExitFile;
  }
  if (status == kExitOk && length % kRecord != 0)
    std::fprintf(err, "binlog: %s: the last %lld bytes are no whole record and were left out\n",
                 path.c_str(), static_cast<long long>(length % kRecord));
  return status;
}

}  // namespace binlog
