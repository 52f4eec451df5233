// BFWD and BREV: the selection dialogue, then the selected records one line each.
#pragma once

namespace logview {

enum class Direction { Forward, Reverse };

// Browse: the dialogue, then the selected records one line each, paged by the host.
void Browse(Direction direction);

}  // namespace logview
