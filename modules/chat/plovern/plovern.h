// Plovern: the split-screen chat between the sysop at the local console and the caller.
//
//   Plovern     installs the sysop hot-key handler (Alt-C, Alt-2, Alt-9) and stays loaded
//   Plovern F   holds a chat at once
//
// The screen holds the sysop's window above the caller's, each with a header line, and a status
// line at the bottom; everything is drawn with cursor addressing, so callers without it are
// refused (the line chat Gastrell serves them). The sysop ends the chat with ESC.
#pragma once

#include <cstddef>
#include <cstdint>

// The module entry. Results: host::kModuleStaysLoaded, except host::kModuleEnded when a chat
// started with F found no memory for its windows.
int PlovernMain(int argc, char** argv);

// The sysop hot-key handler: nonzero when it took the key.
int PlovernHotKey(std::uint16_t keyCode);

namespace plovern {

// Where the windows' text stores come from: the ordinary allocate and free by default. The
// memory handed out need not be cleared; the chat clears it.
struct Memory {
  void* (*allocate)(std::size_t bytes);
  void (*release)(void* block);
};
// Replaces the allocation operations (tests make one fail); returns the previous ones.
Memory SetMemory(Memory memory);

// Back to the state of a freshly loaded module (no chat, configured sysop name, no window
// current, no minutes shown), for test cases that share one process.
void ResetState();

}  // namespace plovern
