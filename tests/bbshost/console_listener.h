// bbshost --listen with the sysop's console in a real terminal: tmux window t:0 of `tmux`.
#pragma once

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/support/tmux/tmux.h"
#include "text_match.h"

// Starts the listener on `board` in a new 80x24 session; its port once the node list shows,
// 0 when it did not (`screen` gets what the console showed).
inline int StartConsoleListener(testsupport::Tmux& tmux, const std::string& board,
                                std::string* screen) {
  tmux.Run("new-session -d -s t -x 80 -y 24 '" + std::string(BBSHOST_BIN) + " --board " + board +
           " --listen 0'");
  if (!tmux.WaitFor("t:0", "waiting for a caller", screen)) return 0;
  const auto at = screen->find("127.0.0.1:");
  return at == std::string::npos ? 0 : std::atoi(screen->c_str() + at + 10);
}

// Back to the node list and Q: the board stops, every call saved; waits for the console to go.
inline void StopConsoleListener(testsupport::Tmux& tmux) {
  tmux.Run("send-keys -t t:0 C-]");
  tmux.Type("t:0", "q");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (Has(tmux.Run("list-windows -t t"), "0:") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}
