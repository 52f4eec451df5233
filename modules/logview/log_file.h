// The caller log as LOGVIEW's browse and purge both reach it: its path, and what either shows
// when a record's positioning or reading fails.
#pragma once

#include <string>

namespace logview {

// The log's DOS path: the system directory followed directly by BINLOG.CV.
[[nodiscard]] std::string LogPath();

// What browse and purge both show for a record whose positioning or reading failed.
void ReportSeekFailed();
void ReportReadFailed();

}  // namespace logview
