// LOGVIEW: browses the host's caller log BINLOG.CV forwards or backwards with filters, and
// purges the records the sysop selects.
//
//   LOGVIEW BFWD   show the log from its first record to its last
//   LOGVIEW BREV   show it from its last record to its first
//   LOGVIEW PACK   remove the selected records and compact the log in place
//
// Each command first asks the selection dialogue (selection.h); browse.h and purge.h do the
// commands, log_file.h is what both share. The module's result is 0 in every case, also after
// a failure.
#pragma once

#include "modules/logview/browse.h"
#include "modules/logview/log_file.h"
#include "modules/logview/purge.h"

// The module's main function: argv[0] is the module's path, argv[1] the command word.
int LogviewMain(int argc, char** argv);
