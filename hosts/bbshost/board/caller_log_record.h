// The caller log: BINLOG.CV in the system directory, 200-byte records (common/caller_log.h). The
// host appends one when a call ends (common::AppendCallerLogRecord), at the first whole-record
// slot after the existing records.
#pragma once

#include <cstdint>
#include <ctime>
#include <string_view>

#include "common/caller_log.h"

namespace bbshost {

// The caller-log record of a call; `baud` 0 marks a local login.
[[nodiscard]] common::CallerLogRecord MakeCallerLogRecord(std::string_view name,
                                                          std::time_t login, std::time_t logoff,
                                                          unsigned node, std::uint32_t baud = 0);

}  // namespace bbshost
