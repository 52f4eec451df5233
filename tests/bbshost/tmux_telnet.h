// A caller in a tmux window: Debian's telnet calls the listener and logs a user in, typing as a
// person would (the window's keys, one step after its prompt).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/support/tmux/tmux.h"

// Opens window `window` (such as "t:1") with telnet to 127.0.0.1:`port` and logs `name` in with
// `password`, up to the first menu. With `lineTerminal` the caller says at the login that the
// terminal has no cursor addressing; `terminalScreen`, when given, gets the screen that asks
// about the terminal.
inline ::testing::AssertionResult TmuxTelnetLogIn(testsupport::Tmux& tmux, const std::string& window,
                                                  int port, const std::string& name,
                                                  const std::string& password,
                                                  bool lineTerminal = false,
                                                  std::string* terminalScreen = nullptr) {
  std::string screen;
  auto step = [&](const char* text) {
    return tmux.WaitFor(window, text, &screen);
  };
  auto failed = [&](const char* text) {
    return ::testing::AssertionFailure() << "no \"" << text << "\" on the screen:\n" << screen;
  };
  tmux.Run("new-window -d -t " + window + " 'telnet 127.0.0.1 " + std::to_string(port) + "'");
  if (!step("Change it [y/N]?")) return failed("Change it [y/N]?");
  if (terminalScreen != nullptr) *terminalScreen = screen;
  if (lineTerminal) {
    tmux.Type(window, "y");
    if (!step("Cursor addressing (ANSI) [Y/n]?")) return failed("Cursor addressing (ANSI) [Y/n]?");
    tmux.Type(window, "n");
    if (!step("(a BBS terminal) [y/N]?")) return failed("(a BBS terminal) [y/N]?");
  }
  tmux.Type(window, "n");
  if (!step("Your name:")) return failed("Your name:");
  tmux.Type(window, name);
  tmux.Press(window, "Enter");
  if (!step("Password:")) return failed("Password:");
  tmux.Type(window, password);
  tmux.Press(window, "Enter");
  if (!step("Your choice:")) return failed("Your choice:");
  return ::testing::AssertionSuccess();
}
