// PACK: the selection dialogue, then the selected records removed and the log compacted.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "modules/logview/selection.h"

namespace logview {

// Purge with a filled selection: removes the selected records from the log at `path`. The
// observer, when set, is called after each record of the pass has been dealt with (tests use it
// to append to the log in the middle of a pass).
void Purge(const std::string& path, const Selection& selection,
           const std::function<void(std::int64_t index)>& observer = {});

// PACK: the dialogue, then Purge on the board's log.
void Pack();

}  // namespace logview
