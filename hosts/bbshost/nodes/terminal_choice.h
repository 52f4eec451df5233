// The caller's terminal: what a telnet TERMINAL-TYPE name tells of it (terminal_choice.cpp also
// probes for cursor addressing when the name tells nothing, and lets the caller change both
// before the login).
#pragma once

#include <optional>
#include <string_view>

namespace bbshost {

// The terminal a TERMINAL-TYPE name stands for; nothing for a name that tells nothing (the
// cursor probe decides then).
struct TerminalKind {
  bool cursor = false;    // cursor addressing
  bool rawCp437 = false;  // code page 437 as raw bytes
};
[[nodiscard]] std::optional<TerminalKind> TerminalKindFor(std::string_view terminalType);

}  // namespace bbshost
