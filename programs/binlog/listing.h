// binlog's listing: the log read in blocks, its selected calls written as lines or JSON.
#pragma once

#include <cstdio>

#include "programs/binlog/command_line.h"

namespace binlog {

// Lists the log by `options` to the descriptor `out`; messages go to `err`. Returns the exit code.
[[nodiscard]] int List(const Options& options, const char* corvane, int out, std::FILE* err);

}  // namespace binlog
