// The board's activity log: one line per HostLog call and host event, in ACTIVITY.LOG of the
// system directory. A line that can't be written is shown to the sysop instead, so that it is not
// lost without a trace.
//
// One line per entry:
//   2026-12-22 11:20:05 1 0 text
// date and time, node, level, then the text (UTF-8, control bytes shown as ^X), LF line ends.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "dos/dos.h"
#include "hosts/bbshost/line/sides.h"

namespace bbshost {

// One activity-log line without its line end.
[[nodiscard]] std::string FormatLogLine(std::time_t when, unsigned node, int level,
                                        std::string_view text);
// Appends one whole line (a failed append leaves none of it; a partial last line left by a writer
// that stopped half way is ended first).
[[nodiscard]] bool AppendLogLine(dos::FileSystem& fs, const std::string& path, std::time_t when,
                                 unsigned node, int level, std::string_view text);

class ActivityLog {
 public:
  ActivityLog(dos::FileSystem& fs, const std::string& systemPath, unsigned node, Sides& sides);

  void Log(int level, std::string_view line);

 private:
  dos::FileSystem& fs_;
  std::string path_;
  unsigned node_;
  Sides& sides_;
};

}  // namespace bbshost
