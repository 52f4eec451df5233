// The sysop's console, when the listener runs at a terminal: the node list (who is on each
// node, since when, doing what, and the keys), a node's screen with the sysop's keys going to
// that node, Ctrl-] back to the list, and the sysop's message to the callers typed at the list
// (console_message.h). Without a terminal the listener logs to standard error instead.
#pragma once

#include <string_view>

namespace bbshost {

constexpr unsigned char kBackToList = 0x1D;  // Ctrl-]


// Writes `bytes` to `fd` (the sysop's terminal) whole, or as far as it takes them.
void WriteAll(int fd, std::string_view bytes);

}  // namespace bbshost
