// The board's activity log: one line per HostLog call and host event, in ACTIVITY.LOG of the
// system directory (layout in boardfiles.h). A line that can't be written is shown to the sysop
// instead, so that it is not lost without a trace.
#pragma once

#include <string>
#include <string_view>

#include "dos/dos.h"
#include "hosts/bbshost/line/sides.h"

namespace bbshost {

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
