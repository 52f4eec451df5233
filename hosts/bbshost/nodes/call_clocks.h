// The clocks that end a call on a node: the listener's stop, the call's time, the idle caller
// (a warning, then the end a minute later), and a line gone while a module goes on reading.
#pragma once

#include <chrono>

namespace bbshost {

// What the idle clock asks for after `idle` without a key from the caller.
enum class IdleStep { None, Warn, HangUp };
[[nodiscard]] IdleStep IdleCheck(std::chrono::seconds idle, bool warned, int idleMinutes);

}  // namespace bbshost
