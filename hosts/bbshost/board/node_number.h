// The node a call runs on: its number, and the work directory of its own that the number gives.
#pragma once

#include <cstdint>
#include <string>

#include "hosts/bbshost/board/settings.h"

namespace bbshost {

// "NODE<n>\": the folder of node n's work directory, below the system directory by default.
[[nodiscard]] std::string NodeFolder(unsigned node);

// Puts resolved settings on node `node`: the node number, and a work directory of the node's
// own, so that no two nodes share one: a WorkPath that ends in "NODE<console's node>\" gets
// "NODE<node>\" in its place, any other WorkPath gets "NODE<node>\" added.
void SetNodeNumber(BoardSettings& settings, std::uint16_t node);

}  // namespace bbshost
