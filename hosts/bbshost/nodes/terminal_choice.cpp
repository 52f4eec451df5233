/*
 * Settles whether the caller's terminal has cursor addressing and whether it takes code page 437
 * bytes or UTF-8. The terminal type's name decides if it is known, otherwise a probe does.
 * ChooseTerminal puts the result in terminal_, applies it to host and line and lets the caller
 * change it; AdjustForTerminal then passes on the window's rows and the cursor setting.
 */
#include "hosts/bbshost/nodes/terminal_choice.h"

#include <cstdio>
#include <optional>
#include <string>

#include "dos/ascii.h"
#include "hosts/bbshost/nodes/node_call.h"

namespace bbshost {

namespace {

constexpr int kProbeMs = 700;

}  // namespace

void NodeCall::ChooseTerminal() {
  const std::string& type = line_.session().terminalType();
  if (const auto known = TerminalKindFor(type)) {
    terminal_ = *known;
  } else {
    // An unknown name gets UTF-8, as the probe tells of the cursor alone.
    terminal_.cursor = line_.ProbeCursor(kProbeMs);
    terminal_.rawCp437 = false;
  }
  auto apply = [&] {
    host_.SetRemoteRawCp437(terminal_.rawCp437);
    line_.SetRawCp437(terminal_.rawCp437);
  };
  // Applied before the first text, so that the questions already go out in the chosen characters,
  // and again after the answers.
  apply();
  // Two lines, each within 80 columns whatever type the terminal gives (at most 40 shown).
  char text[200];
  const auto size = line_.session().windowSize();
  std::snprintf(text, sizeof text, "\x07Your terminal: %.40s, %dx%d\n%s, characters %s.\n",
                type.empty() ? "no type given" : type.c_str(), size ? size->columns : 0,
                size ? size->rows : 0,
                terminal_.cursor ? "ANSI with cursor addressing" : "A line terminal",
                terminal_.rawCp437 ? "as code page 437" : "as UTF-8");
  Say(text);
  // The literal is split because C is a hex digit: in one piece the escape would read on as \x03C.
  Say("\x03" "Change it");
  // A no, or a caller who has gone, keeps the terminal as detected.
  if (!host_.AskYesNo(false) || gone()) {
    Say("\n");
    return;
  }
  Say("\n\x03" "Cursor addressing (ANSI)");
  terminal_.cursor = host_.AskYesNo(terminal_.cursor);
  Say("\n\x03" "Characters as code page 437 bytes (a BBS terminal)");
  terminal_.rawCp437 = host_.AskYesNo(terminal_.rawCp437);
  Say("\n");
  apply();
}

void NodeCall::AdjustForTerminal() {
  const auto size = line_.session().windowSize();
  host_.UseCallerTerminal(size ? std::optional<int>(size->rows) : std::nullopt, terminal_.cursor);
}

// Compares in lower case, board terminals first. "XTERM-256color" matches the prefix "xterm" and
// gets cursor addressing with UTF-8, while "ansi" must match whole, so "ansi-x" is unknown and
// leads to the probe.
std::optional<TerminalKind> TerminalKindFor(std::string_view terminalType) {
  const std::string type = dos::LowerAscii(terminalType);
  auto starts = [&](std::string_view prefix) { return type.rfind(prefix, 0) == 0; };
  // Terminals made for boards: they draw code page 437 themselves.
  for (const char* bbs : {"ansi", "pc-ansi", "ansi-bbs", "scoansi", "cterm", "qodem", "netrunner",
                          "mtelnet"}) {
    if (type == bbs) return TerminalKind{true, true};
  }
  if (starts("syncterm")) return TerminalKind{true, true};
  for (const char* plain : {"xterm", "vt1", "vt2", "vt3", "vt4", "vt5", "linux", "screen",
                            "tmux", "rxvt", "putty", "konsole", "gnome", "alacritty", "kitty",
                            "foot", "wezterm", "st-", "eterm", "cygwin"}) {
    if (starts(plain)) return TerminalKind{true, false};
  }
  for (const char* line : {"dumb", "tty33", "glass", "network"}) {
    if (type == line) return TerminalKind{false, false};
  }
  return std::nullopt;
}

}  // namespace bbshost
