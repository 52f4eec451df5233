/*
 * Builds the log's path from the host's system directory and prints one fixed message for each
 * failure kind.
 */
#include "modules/logview/log_file.h"

#include "common/caller_log.h"
#include "host/host.h"

namespace logview {

std::string LogPath() { return common::CallerLogPath(host::Data().SystemPath); }

void ReportSeekFailed() { HostPrintf("\x01" "Fatal seek error on BINLOG.FD!\n"); }

void ReportReadFailed() { HostPrintf("\x01" "Fatal read error on BINLOG.FD!\n"); }

}  // namespace logview
