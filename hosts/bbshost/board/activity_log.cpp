#include "hosts/bbshost/board/activity_log.h"

#include <ctime>

#include "hosts/bbshost/board/boardfiles.h"

namespace bbshost {

ActivityLog::ActivityLog(dos::FileSystem& fs, const std::string& systemPath, unsigned node,
                         Sides& sides)
    : fs_(fs), path_(systemPath + "ACTIVITY.LOG"), node_(node), sides_(sides) {}

void ActivityLog::Log(int level, std::string_view line) {
  const std::string text = WithAddress(address_, line);
  if (!AppendLogLine(fs_, path_, std::time(nullptr), node_, level, text)) {
    // No log to write to: the sysop at least sees the line.
    const bool local = sides_.SetLocalOutput(true);
    sides_.Notice("log: " + text);
    sides_.SetLocalOutput(local);
  }
}

}  // namespace bbshost
