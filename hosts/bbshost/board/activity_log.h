// The board's activity log: one line per HostLog call and host event, in ACTIVITY.LOG of the
// system directory. A line that can't be written is shown to the sysop instead, so that it is not
// lost without a trace.
//
// One line per entry:
//   2026-12-22 11:20:05 1 0 text
// date and time, node, level, then the text (UTF-8, control bytes shown as ^X), LF line ends.
// A line of a network call, or of the listener about a caller, ends with the caller's address in
// brackets: "2026-12-22 11:20:05 2 0 Wrong password 1 of 3 for Ann Lee [127.0.0.2]" (last, so
// that nothing a caller types can stand in its place).
// The file holds callers' names and addresses: it is the owner's alone.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "dos/dos.h"
#include "hosts/bbshost/line/sides.h"

namespace bbshost {

// `text` with the caller's address after it ("text [::1]"), or as it is without an address.
[[nodiscard]] std::string WithAddress(std::string_view address, std::string_view text);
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
  // The caller's address on a network call: every line of the call carries it from then on.
  void SetAddress(std::string address) { address_ = std::move(address); }

 private:
  std::string address_;
  dos::FileSystem& fs_;
  std::string path_;
  unsigned node_;
  Sides& sides_;
};

}  // namespace bbshost
