// LOGVIEW: browses the host's caller log BINLOG.CV forwards or backwards with filters, and
// purges the records the sysop selects.
//
//   LOGVIEW BFWD   show the log from its first record to its last
//   LOGVIEW BREV   show it from its last record to its first
//   LOGVIEW PACK   remove the selected records and compact the log in place
//
// Each command first asks the selection dialogue (selection.h). The module's result is 0 in
// every case, also after a failure.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "modules/logview/selection.h"

namespace logview {

enum class Direction { Forward, Reverse };

// The log's DOS path: the system directory followed directly by BINLOG.CV.
[[nodiscard]] std::string LogPath();

// Browse: the dialogue, then the selected records one line each, paged by the host.
void Browse(Direction direction);

// Purge with a filled selection: removes the selected records from the log at `path`. The
// observer, when set, is called after each record of the pass has been dealt with (tests use it
// to append to the log in the middle of a pass).
void Purge(const std::string& path, const Selection& selection,
           const std::function<void(std::int64_t index)>& observer = {});

// PACK: the dialogue, then Purge on the board's log.
void Pack();

// What browse and purge both show for a record whose positioning or reading failed.
void ReportSeekFailed();
void ReportReadFailed();

}  // namespace logview

// The module's main function: argv[0] is the module's path, argv[1] the command word.
int LogviewMain(int argc, char** argv);
