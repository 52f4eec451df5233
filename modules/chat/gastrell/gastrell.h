// Gastrell: the line chat between the sysop at the local console and the caller, for every
// terminal (no cursor addressing).
//
//   Gastrell     installs the sysop hot-key handler (Alt-1, Alt-0, Alt-C) and stays loaded
//   Gastrell F   holds a chat at once
//
// Both sides type into one line, each character in the colour of the side that typed it, with
// word wrap at 79 characters. The sysop ends the chat with ESC.
#pragma once

#include <cstdint>

// The module entry; always host::kModuleStaysLoaded.
int GastrellMain(int argc, char** argv);

// The sysop hot-key handler: nonzero when it took the key.
int GastrellHotKey(std::uint16_t keyCode);

namespace gastrell {

// Back to the state of a freshly loaded module (no chat, configured sysop name, no colour set),
// for test cases that share one process.
void ResetState();

}  // namespace gastrell
