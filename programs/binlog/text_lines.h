// binlog's lines: one line a call in the columns of LOGVIEW's browse, under two title lines.
#pragma once

#include <cstdint>

#include "common/caller_log.h"
#include "programs/binlog/output.h"

namespace binlog {

// The column titles, two lines.
void WriteHeader(Output& out);

// One line in the columns of LOGVIEW's browse. The name is shown as UTF-8; a control byte in it
// shows as '?', so that a damaged record cannot send escape sequences to the terminal.
void WriteLine(Output& out, std::int64_t index, const common::CallerLogView& r, bool dayFirst);

}  // namespace binlog
