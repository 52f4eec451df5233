// binlog --json: one JSON object a call, every field of the record named.
#pragma once

#include <cstdint>

#include "common/caller_log.h"
#include "programs/binlog/output.h"

namespace binlog {

// Record `index` of the log as one JSON object and its line end.
void WriteJson(Output& out, std::int64_t index, const common::CallerLogView& r);

}  // namespace binlog
